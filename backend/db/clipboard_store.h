#pragma once
// The clipboard history (table clipboard_items). Every operation runs wholly
// under the database lock; errors are the SQLite text or the lock's text.
// Unpinned rows are bounded: at most 200, of which at most 36 pictures.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "models/clipboard.h"

namespace kittora {

class Database;

inline constexpr int kClipboardListLimit = 240;
inline constexpr int kClipboardMaxUnpinned = 200;
inline constexpr int kClipboardMaxUnpinnedImages = 36;

// The bounds the user chose (clipboardHistoryLimit, clipboardImageLimit);
// the defaults are the ones above.
struct ClipboardBounds {
  uint32_t max_unpinned = kClipboardMaxUnpinned;
  uint32_t max_unpinned_images = kClipboardMaxUnpinnedImages;
};
// What a setting may ask for: fewer rows would make the history useless, more
// would make each listing and the panel slow; pictures are large.
inline constexpr uint32_t kClipboardMinUnpinned = 20;
inline constexpr uint32_t kClipboardMaxUnpinnedLimit = 1000;
inline constexpr uint32_t kClipboardMaxUnpinnedImagesLimit = 100;
// The setting's values brought into those bounds (pictures never more than rows).
ClipboardBounds clamp_clipboard_bounds(uint32_t max_unpinned, uint32_t max_unpinned_images);
// Rows a listing returns for those bounds: 240 by default, always room for
// every unpinned row plus 40 pinned ones.
int clipboard_list_limit(const ClipboardBounds& bounds);

// Inserts a row (copy count 1, unpinned, both times now) or, for a known
// hash, adds 1 to its copy count, moves updated_at to now and takes the new
// category; then prunes unpinned rows beyond the bounds, oldest first.
Status upsert_clipboard_item(Database& db, std::string_view content_hash, std::string_view category,
                             std::string_view content, const std::optional<std::string>& image_data,
                             uint64_t char_count, const ClipboardBounds& bounds = {});

// Up to `limit` rows (pinned first, newest first) with the table's counts. The
// items say whether they have a picture but do not carry its data.
Result<ClipboardStatePayload> get_clipboard_state(Database& db, bool paused,
                                                  int limit = kClipboardListLimit);

// The row with its picture's data.
Result<std::optional<ClipboardItem>> get_clipboard_item_by_id(Database& db, int64_t id);

// The picture's data URL alone; none for a missing row or a row without one.
Result<std::optional<std::string>> get_clipboard_image_data(Database& db, int64_t id);
// The same on a connection the caller holds (the picture reader's own).
Result<std::optional<std::string>> read_clipboard_image_data(sqlite3* conn, int64_t id);

// Copy count + 1 and updated_at = now.
Status bump_clipboard_item_copy_count(Database& db, int64_t id);

// The pinned state after the toggle; false for a missing row.
Result<bool> toggle_clipboard_pin(Database& db, int64_t id);

// A missing row is not an error.
Status delete_clipboard_item(Database& db, int64_t id);

Status clear_clipboard_items(Database& db, bool keep_pinned);

}  // namespace kittora
