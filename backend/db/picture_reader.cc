#include "db/picture_reader.h"

#include <sqlite3.h>

#include "db/database.h"

namespace kittora {

Result<std::unique_ptr<ClipboardPictureReader>> ClipboardPictureReader::open(
    const std::filesystem::path& file) {
  sqlite3* conn = nullptr;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  // SQLite takes file names in UTF-8 on every system.
  const std::u8string name = file.u8string();
  if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &conn, flags, nullptr) != SQLITE_OK) {
    std::string msg = conn ? sqlite_error(conn) : "out of memory";
    sqlite3_close_v2(conn);
    return Error{msg};
  }
  sqlite3_extended_result_codes(conn, 1);
  // A checkpoint or another instance may hold a lock for a moment.
  sqlite3_busy_timeout(conn, 5000);
  return std::unique_ptr<ClipboardPictureReader>(new ClipboardPictureReader(conn));
}

ClipboardPictureReader::~ClipboardPictureReader() { sqlite3_close_v2(conn_); }

Result<std::optional<std::string>> ClipboardPictureReader::image_data(int64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  Statement st(conn_, "SELECT image_data FROM clipboard_items WHERE id = ?1");
  if (!st.ok()) return Error{sqlite_error(conn_)};
  st.bind(1, id);
  const int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return Error{sqlite_error(conn_)};
  if (sqlite3_column_type(st.get(), 0) != SQLITE_TEXT) return std::optional<std::string>();
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  return std::optional<std::string>(
      std::string(p, static_cast<size_t>(sqlite3_column_bytes(st.get(), 0))));
}

}  // namespace kittora
