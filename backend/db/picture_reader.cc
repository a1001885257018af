#include "db/picture_reader.h"

#include <sqlite3.h>

#include "db/clipboard_store.h"
#include "db/database.h"

namespace kittora {

Result<std::unique_ptr<ClipboardPictureReader>> ClipboardPictureReader::open(
    const std::filesystem::path& file) {
  Result<sqlite3*> conn = open_sqlite_connection(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn.ok()) return Error{conn.error()};
  return std::unique_ptr<ClipboardPictureReader>(new ClipboardPictureReader(conn.value()));
}

ClipboardPictureReader::~ClipboardPictureReader() { sqlite3_close_v2(conn_); }

Result<std::optional<std::string>> ClipboardPictureReader::image_data(int64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  return read_clipboard_image_data(conn_, id);
}

}  // namespace kittora
