#pragma once
// A file opened for reading only when its path names a regular file itself.
// A link in the last component is never followed: a link put in the data
// folder would otherwise hand out any file the user can read. A folder, pipe
// or device is refused (a pipe blocks its reader, a device may never end).
// The kind is checked on the opened handle, so a file swapped for a link
// after a look at its name is refused too. The platform's file
// (platform/*/regular_file_*.cc) is picked by the build.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kittora {

class RegularFile {
 public:
  enum class Refusal { kNone, kSystem, kNotRegular };

  // Thread: any.
  static RegularFile open(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(RegularFile&&) noexcept;
  RegularFile& operator=(RegularFile&&) noexcept;

  bool is_open() const { return refusal_ == Refusal::kNone; }
  Refusal refusal() const { return refusal_; }
  // The system's words when opening (kSystem) or the last read failed.
  const std::string& error_text() const { return error_text_; }
  // The opened file's size when it was opened.
  uint64_t size() const { return size_; }
  // Up to `n` bytes into `buffer`; 0 at the end; nothing when reading failed.
  std::optional<size_t> read(char* buffer, size_t n);

  struct Handle;  // the platform's open handle

 private:
  RegularFile() = default;
  std::unique_ptr<Handle> handle_;
  Refusal refusal_ = Refusal::kSystem;
  std::string error_text_;
  uint64_t size_ = 0;
};

}  // namespace kittora
