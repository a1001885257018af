#include "models/clipboard.h"

namespace kittora {
namespace {

constexpr std::string_view kImageSuffix = ".png";

}  // namespace

std::string clipboard_image_path(int64_t id) {
  return std::string(kClipboardImagesPrefix) + std::to_string(id) + std::string(kImageSuffix);
}

std::optional<int64_t> clipboard_image_id(std::string_view path) {
  if (!path.starts_with(kClipboardImagesPrefix) || !path.ends_with(kImageSuffix)) return std::nullopt;
  const std::string_view digits = path.substr(kClipboardImagesPrefix.size(),
                                              path.size() - kClipboardImagesPrefix.size() - kImageSuffix.size());
  // Plain decimal only, as clipboard_image_path writes it: no sign, no leading
  // zero, nothing that could name another file or row.
  if (digits.empty() || digits.size() > 18 || digits.front() == '0') return std::nullopt;
  int64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

void to_json(Json& j, const ClipboardItem& item) {
  j = Json::object();
  j["id"] = item.id;
  j["contentHash"] = item.content_hash;
  j["category"] = item.category;
  j["content"] = item.content;
  j["imageData"] = item.has_image ? Json(clipboard_image_path(item.id)) : Json(nullptr);
  j["charCount"] = item.char_count;
  j["copyCount"] = item.copy_count;
  j["pinned"] = item.pinned;
  j["createdAt"] = item.created_at;
  j["updatedAt"] = item.updated_at;
  j["truncated"] = item.truncated;
}

void to_json(Json& j, const ClipboardCategoryCount& count) {
  j = Json::object();
  j["category"] = count.category;
  j["count"] = count.count;
}

void to_json(Json& j, const ClipboardStatePayload& state) {
  j = Json::object();
  j["items"] = state.items;
  j["totalCount"] = state.total_count;
  j["todayCount"] = state.today_count;
  j["pinnedCount"] = state.pinned_count;
  j["categories"] = state.categories;
  j["paused"] = state.paused;
}

}  // namespace kittora
