#include "db/clipboard_store.h"

#include <algorithm>

#include "clipboard_watch/classify_text.h"
#include "core/utf8.h"
#include "db/database.h"

namespace kittora {
namespace {

constexpr const char* kSelectColumns =
    "SELECT id, content_hash, category, content, image_data, char_count, copy_count, pinned, "
    "created_at, updated_at FROM clipboard_items ";
// The same columns with only whether there is a picture in place of its data:
// a listing must not read 36 pictures of megabytes each.
constexpr const char* kListColumns =
    "SELECT id, content_hash, category, content, image_data IS NOT NULL, char_count, copy_count, "
    "pinned, created_at, updated_at FROM clipboard_items ";

std::optional<std::string> text_column(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return repair_utf8(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col))));
}

std::optional<int64_t> int_column(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(st, col);
}

// A row of kSelectColumns (with_data) or kListColumns, or nothing when a
// required column is unreadable.
std::optional<ClipboardItem> read_item(sqlite3_stmt* st, bool with_data) {
  ClipboardItem item;
  const std::optional<int64_t> id = int_column(st, 0);
  std::optional<std::string> hash = text_column(st, 1), category = text_column(st, 2),
                             content = text_column(st, 3), created = text_column(st, 8),
                             updated = text_column(st, 9);
  if (!id || !hash || !category || !content || !created || !updated) return std::nullopt;
  item.id = *id;
  item.content_hash = std::move(*hash);
  item.category = std::move(*category);
  item.content = std::move(*content);
  if (with_data) {
    item.image_data = text_column(st, 4);
    item.has_image = item.image_data.has_value();
  } else {
    const std::optional<int64_t> has_image = int_column(st, 4);
    item.has_image = has_image && *has_image != 0;
  }
  const std::optional<int64_t> chars = int_column(st, 5);
  item.char_count = chars && *chars >= 1 ? static_cast<uint64_t>(*chars) : 0;
  // A picture's count is its pixels, which may equal the cap by chance.
  item.truncated = !item.has_image && item.category != "image" && item.char_count == kMaxClipboardChars;
  const std::optional<int64_t> copies = int_column(st, 6);
  item.copy_count = copies && *copies >= 1 ? static_cast<uint64_t>(*copies) : 1;
  const std::optional<int64_t> pinned = int_column(st, 7);
  item.pinned = pinned && *pinned != 0;
  item.created_at = std::move(*created);
  item.updated_at = std::move(*updated);
  return item;
}

// A single count; a failure or a negative value reads as 0.
uint64_t count_query(sqlite3* conn, const char* sql, const std::string* param = nullptr) {
  Statement st(conn, sql);
  if (!st.ok()) return 0;
  if (param != nullptr) st.bind(1, *param);
  if (st.step() != SQLITE_ROW) return 0;
  const std::optional<int64_t> n = int_column(st.get(), 0);
  return n && *n > 0 ? static_cast<uint64_t>(*n) : 0;
}

Status run(sqlite3* conn, Statement& st) {
  if (!st.ok() || st.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
  return {};
}

std::string now_text(const Database& db) { return format_date_time(db.clock().local_now()); }

}  // namespace

Status upsert_clipboard_item(Database& db, std::string_view content_hash, std::string_view category,
                             std::string_view content, const std::optional<std::string>& image_data,
                             uint64_t char_count, const ClipboardBounds& bounds) {
  const std::string now = now_text(db);
  return db.with_lock([&](sqlite3* conn) -> Status {
    Statement upsert(conn,
                     "INSERT INTO clipboard_items (content_hash, category, content, image_data, "
                     "char_count, copy_count, pinned, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, 1, 0, ?6, ?6) "
                     "ON CONFLICT(content_hash) DO UPDATE SET copy_count = copy_count + 1, "
                     "updated_at = excluded.updated_at, category = excluded.category");
    if (!upsert.ok()) return Error{sqlite_error(conn)};
    upsert.bind(1, std::string(content_hash)).bind(2, std::string(category));
    upsert.bind(3, std::string(content));
    if (image_data) {
      upsert.bind(4, *image_data);
    } else {
      upsert.bind_null(4);
    }
    upsert.bind(5, static_cast<int64_t>(char_count)).bind(6, now);
    if (Status s = run(conn, upsert); !s.ok()) return s;

    // Rows captured in the same second are told apart by id, so a fresh row
    // is never the one pruned in favour of an older row with the same time.
    Statement prune_images(
        conn,
        "DELETE FROM clipboard_items WHERE pinned = 0 AND category = 'image' AND id NOT IN "
        "(SELECT id FROM clipboard_items WHERE pinned = 0 AND category = 'image' "
        "ORDER BY updated_at DESC, id DESC LIMIT ?1)");
    prune_images.bind(1, int64_t{bounds.max_unpinned_images});
    (void)run(conn, prune_images);
    Statement prune_all(conn,
                        "DELETE FROM clipboard_items WHERE pinned = 0 AND id NOT IN "
                        "(SELECT id FROM clipboard_items WHERE pinned = 0 "
                        "ORDER BY updated_at DESC, id DESC LIMIT ?1)");
    prune_all.bind(1, int64_t{bounds.max_unpinned});
    (void)run(conn, prune_all);
    return {};
  });
}

ClipboardBounds clamp_clipboard_bounds(uint32_t max_unpinned, uint32_t max_unpinned_images) {
  ClipboardBounds b;
  b.max_unpinned = std::clamp(max_unpinned, kClipboardMinUnpinned, kClipboardMaxUnpinnedLimit);
  b.max_unpinned_images =
      std::min({max_unpinned_images, kClipboardMaxUnpinnedImagesLimit, b.max_unpinned});
  return b;
}

int clipboard_list_limit(const ClipboardBounds& bounds) {
  return std::max(kClipboardListLimit, static_cast<int>(bounds.max_unpinned) + 40);
}

Result<ClipboardStatePayload> get_clipboard_state(Database& db, bool paused, int limit) {
  const std::string today_pattern = db.clock().today() + "%";
  return db.with_lock([&](sqlite3* conn) -> Result<ClipboardStatePayload> {
    ClipboardStatePayload state;
    state.paused = paused;
    {
      Statement list(conn, (std::string(kListColumns) +
                            "ORDER BY pinned DESC, updated_at DESC, id DESC LIMIT ?1")
                               .c_str());
      if (!list.ok()) return Error{sqlite_error(conn)};
      list.bind(1, int64_t{limit});
      int rc;
      while ((rc = list.step()) == SQLITE_ROW) {
        if (std::optional<ClipboardItem> item = read_item(list.get(), /*with_data=*/false)) {
          state.items.push_back(std::move(*item));
        }
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    state.total_count = count_query(conn, "SELECT COUNT(*) FROM clipboard_items");
    state.today_count = count_query(
        conn, "SELECT COUNT(*) FROM clipboard_items WHERE updated_at LIKE ?1", &today_pattern);
    state.pinned_count = count_query(conn, "SELECT COUNT(*) FROM clipboard_items WHERE pinned = 1");

    Statement groups(conn,
                     "SELECT category, COUNT(*) FROM clipboard_items GROUP BY category "
                     "ORDER BY category");
    if (!groups.ok()) return Error{sqlite_error(conn)};
    int rc;
    while ((rc = groups.step()) == SQLITE_ROW) {
      std::optional<std::string> category = text_column(groups.get(), 0);
      std::optional<int64_t> n = int_column(groups.get(), 1);
      if (category && n && *n >= 0) {
        state.categories.push_back({std::move(*category), static_cast<uint64_t>(*n)});
      }
    }
    if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    return state;
  });
}

Result<std::optional<ClipboardItem>> get_clipboard_item_by_id(Database& db, int64_t id) {
  return db.with_lock([&](sqlite3* conn) -> Result<std::optional<ClipboardItem>> {
    Statement st(conn, (std::string(kSelectColumns) + "WHERE id = ?1").c_str());
    if (!st.ok()) return Error{sqlite_error(conn)};
    st.bind(1, id);
    const int rc = st.step();
    if (rc == SQLITE_DONE) return std::optional<ClipboardItem>();
    if (rc != SQLITE_ROW) return Error{sqlite_error(conn)};
    return read_item(st.get(), /*with_data=*/true);
  });
}

Result<std::optional<std::string>> read_clipboard_image_data(sqlite3* conn, int64_t id) {
  Statement st(conn, "SELECT image_data FROM clipboard_items WHERE id = ?1");
  if (!st.ok()) return Error{sqlite_error(conn)};
  st.bind(1, id);
  const int rc = st.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return Error{sqlite_error(conn)};
  if (sqlite3_column_type(st.get(), 0) != SQLITE_TEXT) return std::optional<std::string>();
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  return std::optional<std::string>(
      std::string(p, static_cast<size_t>(sqlite3_column_bytes(st.get(), 0))));
}

Result<std::optional<std::string>> get_clipboard_image_data(Database& db, int64_t id) {
  return db.with_lock([&](sqlite3* conn) { return read_clipboard_image_data(conn, id); });
}

Status bump_clipboard_item_copy_count(Database& db, int64_t id) {
  const std::string now = now_text(db);
  return db.with_lock([&](sqlite3* conn) -> Status {
    Statement st(conn,
                 "UPDATE clipboard_items SET copy_count = copy_count + 1, updated_at = ?1 "
                 "WHERE id = ?2");
    if (st.ok()) st.bind(1, now).bind(2, id);
    return run(conn, st);
  });
}

Result<bool> toggle_clipboard_pin(Database& db, int64_t id) {
  return db.with_lock([&](sqlite3* conn) -> Result<bool> {
    Statement flip(conn,
                   "UPDATE clipboard_items SET pinned = CASE WHEN pinned = 1 THEN 0 ELSE 1 END "
                   "WHERE id = ?1");
    if (flip.ok()) flip.bind(1, id);
    if (Status s = run(conn, flip); !s.ok()) return Error{s.error()};
    Statement read(conn, "SELECT pinned FROM clipboard_items WHERE id = ?1");
    if (!read.ok()) return false;
    read.bind(1, id);
    if (read.step() != SQLITE_ROW) return false;
    const std::optional<int64_t> pinned = int_column(read.get(), 0);
    return pinned && *pinned != 0;
  });
}

Status delete_clipboard_item(Database& db, int64_t id) {
  return db.with_lock([&](sqlite3* conn) -> Status {
    Statement st(conn, "DELETE FROM clipboard_items WHERE id = ?1");
    if (st.ok()) st.bind(1, id);
    return run(conn, st);
  });
}

Status clear_clipboard_items(Database& db, bool keep_pinned) {
  return db.with_lock([&](sqlite3* conn) -> Status {
    Statement st(conn, keep_pinned ? "DELETE FROM clipboard_items WHERE pinned = 0"
                                   : "DELETE FROM clipboard_items");
    return run(conn, st);
  });
}

}  // namespace kittora
