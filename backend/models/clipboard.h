#pragma once
// Clipboard history records as the page receives them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace kittora {

// One history row.
struct ClipboardItem {
  int64_t id = 0;
  std::string content_hash;
  std::string category;                   // "link", "code", "number", "text" or "image"
  std::string content;                    // the text, or a picture's caption
  // The PNG data URL of a picture. Listings leave it out (has_image tells
  // whether there is one); the page gets the picture's address instead.
  std::optional<std::string> image_data;
  uint64_t char_count = 0;
  uint64_t copy_count = 1;
  bool pinned = false;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S", local
  std::string updated_at;
  bool has_image = false;  // the row has picture data (loaded or not)
  // The text was longer than the history keeps and was cut to its first
  // kMaxClipboardChars characters. The table keeps no mark of it: a text row
  // of exactly that many characters is taken as cut.
  bool truncated = false;
};

struct ClipboardCategoryCount {
  std::string category;
  uint64_t count = 0;
};

// The clipboard panel's whole state in one answer.
struct ClipboardStatePayload {
  std::vector<ClipboardItem> items;  // at most 240, pinned first, newest first
  uint64_t total_count = 0;
  uint64_t today_count = 0;
  uint64_t pinned_count = 0;
  std::vector<ClipboardCategoryCount> categories;
  bool paused = false;
};

// The folder of those addresses: the shells serve every path under it from the store.
inline constexpr std::string_view kClipboardImagesPrefix = "/clipboard-images/";

// Where the page finds a row's picture: "/clipboard-images/<id>.png" under the
// page's own origin. Ids are never reused and a row's picture never changes,
// so the address names one picture for good.
std::string clipboard_image_path(int64_t id);
// The row id of such an address path, or nullopt for any other path.
std::optional<int64_t> clipboard_image_id(std::string_view path);

// imageData is the picture's address (clipboard_image_path), null without one.
void to_json(Json& j, const ClipboardItem& item);
void to_json(Json& j, const ClipboardCategoryCount& count);
void to_json(Json& j, const ClipboardStatePayload& state);

}  // namespace kittora
