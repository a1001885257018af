#pragma once
// Clipboard history records as the page receives them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kittora {

// One history row.
struct ClipboardItem {
  int64_t id = 0;
  std::string content_hash;
  std::string category;                   // "link", "code", "number", "text" or "image"
  std::string content;                    // the text, or a picture's caption
  std::optional<std::string> image_data;  // PNG data URL for pictures
  uint64_t char_count = 0;
  uint64_t copy_count = 1;
  bool pinned = false;
  std::string created_at;  // "%Y-%m-%d %H:%M:%S", local
  std::string updated_at;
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

void to_json(Json& j, const ClipboardItem& item);
void to_json(Json& j, const ClipboardCategoryCount& count);
void to_json(Json& j, const ClipboardStatePayload& state);

}  // namespace kittora
