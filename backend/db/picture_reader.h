#pragma once
// Reads the clipboard history's pictures through a read-only connection of its
// own. A picture is megabytes; read through the shared connection it would
// hold the store's lock, which every command on the main loop needs, for as
// long. The database runs in WAL mode, so this connection reads while the
// shared one writes and neither waits for the other.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"

struct sqlite3;

namespace kittora {

class ClipboardPictureReader {
 public:
  // Opens `file` (the store's database, already created) read-only.
  static Result<std::unique_ptr<ClipboardPictureReader>> open(const std::filesystem::path& file);
  ~ClipboardPictureReader();
  ClipboardPictureReader(const ClipboardPictureReader&) = delete;
  ClipboardPictureReader& operator=(const ClipboardPictureReader&) = delete;

  // Thread: any (one read at a time). The row's picture data URL; none for a
  // missing row or a row without one; the SQLite text on failure.
  Result<std::optional<std::string>> image_data(int64_t id);

 private:
  explicit ClipboardPictureReader(sqlite3* conn) : conn_(conn) {}
  std::mutex mu_;
  sqlite3* conn_;
};

}  // namespace kittora
