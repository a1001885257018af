#include "models/clipboard.h"

namespace kittora {

void to_json(Json& j, const ClipboardItem& item) {
  j = Json::object();
  j["id"] = item.id;
  j["contentHash"] = item.content_hash;
  j["category"] = item.category;
  j["content"] = item.content;
  j["imageData"] = item.image_data ? Json(*item.image_data) : Json(nullptr);
  j["charCount"] = item.char_count;
  j["copyCount"] = item.copy_count;
  j["pinned"] = item.pinned;
  j["createdAt"] = item.created_at;
  j["updatedAt"] = item.updated_at;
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
