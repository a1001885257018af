#include "extensions/packs.h"

#include <algorithm>

#include "core/utf8.h"
#include "extensions/files.h"

namespace kittora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotRead = "无法读取扩展包文件: ";
constexpr const char* kBadJson = "扩展包 JSON 格式不正确: ";
constexpr const char* kNoPackId = "扩展包缺少有效的 packId";
constexpr const char* kNoItems = "扩展包中没有任何形象或服装条目";
constexpr const char* kBadPackId = "packId 仅支持英文字母、数字、下划线或短横线";
constexpr const char* kTooBig = "文件太大";
constexpr const char* kNotUtf8 = "文件不是有效的 UTF-8 文本";
constexpr const char* kStoredTooBig = "扩展包保存后超过 4 MB，请减少条目后再导入";

Json optional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Reads `key` of `obj` as a required string.
Result<std::string> required_string(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) return Error{where + "missing field `" + key + "`"};
  if (!it->is_string()) return Error{where + "invalid type for `" + key + "`: expected a string"};
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& obj, const char* key,
                                                   const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return Error{where + "invalid type for `" + key + "`: expected a string or null"};
  }
  return std::optional<std::string>(it->get<std::string>());
}

Result<CustomWardrobeItem> item_from_json(const Json& v, size_t index) {
  const std::string where = "items[" + std::to_string(index) + "]: ";
  if (!v.is_object()) return Error{where + "expected an object"};
  CustomWardrobeItem item;
  struct Req {
    const char* key;
    std::string CustomWardrobeItem::*field;
  };
  for (const Req& r : {Req{"id", &CustomWardrobeItem::id}, Req{"name", &CustomWardrobeItem::name},
                       Req{"desc", &CustomWardrobeItem::desc},
                       Req{"category", &CustomWardrobeItem::category},
                       Req{"primaryColor", &CustomWardrobeItem::primary_color},
                       Req{"secondaryColor", &CustomWardrobeItem::secondary_color},
                       Req{"accentColor", &CustomWardrobeItem::accent_color}}) {
    auto s = required_string(v, r.key, where);
    if (!s) return Error{s.error()};
    item.*(r.field) = std::move(s).value();
  }
  struct Opt {
    const char* key;
    std::optional<std::string> CustomWardrobeItem::*field;
  };
  for (const Opt& o : {Opt{"hairColor", &CustomWardrobeItem::hair_color},
                       Opt{"eyeColor", &CustomWardrobeItem::eye_color},
                       Opt{"earStyle", &CustomWardrobeItem::ear_style},
                       Opt{"outfitStyle", &CustomWardrobeItem::outfit_style},
                       Opt{"badge", &CustomWardrobeItem::badge}}) {
    auto s = optional_string(v, o.key, where);
    if (!s) return Error{s.error()};
    item.*(o.field) = std::move(s).value();
  }
  return item;
}

}  // namespace

Json to_json(const CustomWardrobeItem& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["name"] = item.name;
  j["desc"] = item.desc;
  j["category"] = item.category;
  j["primaryColor"] = item.primary_color;
  j["secondaryColor"] = item.secondary_color;
  j["accentColor"] = item.accent_color;
  j["hairColor"] = optional(item.hair_color);
  j["eyeColor"] = optional(item.eye_color);
  j["earStyle"] = optional(item.ear_style);
  j["outfitStyle"] = optional(item.outfit_style);
  j["badge"] = optional(item.badge);
  return j;
}

Json to_json(const WardrobePack& pack) {
  Json j = Json::object();
  j["packId"] = pack.pack_id;
  j["packName"] = pack.pack_name;
  j["author"] = pack.author;
  j["version"] = pack.version;
  j["apiVersion"] = pack.api_version;
  Json items = Json::array();
  for (const CustomWardrobeItem& item : pack.items) items.push_back(to_json(item));
  j["items"] = std::move(items);
  if (pack.skipped) j["skipped"] = *pack.skipped;
  return j;
}

Result<WardrobePack> pack_from_json(const Json& v) {
  if (!v.is_object()) return Error{"expected a JSON object"};
  WardrobePack pack;
  struct Req {
    const char* key;
    std::string WardrobePack::*field;
  };
  for (const Req& r : {Req{"packId", &WardrobePack::pack_id}, Req{"packName", &WardrobePack::pack_name},
                       Req{"author", &WardrobePack::author}, Req{"version", &WardrobePack::version}}) {
    auto s = required_string(v, r.key, "");
    if (!s) return Error{s.error()};
    pack.*(r.field) = std::move(s).value();
  }
  if (auto it = v.find("apiVersion"); it != v.end()) {
    const bool fits = (it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX) ||
                      (it->is_number_integer() && it->get<int64_t>() >= 0 &&
                       it->get<int64_t>() <= static_cast<int64_t>(UINT32_MAX));
    if (!fits) return Error{"invalid type for `apiVersion`: expected a whole number from 0 to 4294967295"};
    pack.api_version = static_cast<uint32_t>(it->get<uint64_t>());
  }
  auto items = v.find("items");
  if (items == v.end()) return Error{"missing field `items`"};
  if (!items->is_array()) return Error{"invalid type for `items`: expected an array"};
  for (size_t i = 0; i < items->size(); ++i) {
    auto item = item_from_json((*items)[i], i);
    if (!item) return Error{item.error()};
    pack.items.push_back(std::move(item).value());
  }
  return pack;
}

Result<WardrobePack> parse_pack(const std::string& text) {
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
  return pack_from_json(value);
}

std::string sanitise_pack_id(const std::string& pack_id) {
  std::string out;
  for (char c : pack_id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      out += c;
    }
  }
  return out;
}

Result<WardrobePack> import_pack_from_file(const fs::path& data_dir, const fs::path& file) {
  BoundedRead read = read_regular_file(file, kMaxPackFileBytes);
  if (!read.ok) {
    switch (read.failure.kind) {
      case ReadFailure::Kind::kNotRegular: return Error{std::string(kCannotRead) + kNotAFile};
      case ReadFailure::Kind::kTooLarge: return Error{std::string(kCannotRead) + kTooBig};
      case ReadFailure::Kind::kSystem: return Error{kCannotRead + read.failure.text};
    }
  }
  if (!is_well_formed_utf8(read.bytes)) return Error{std::string(kCannotRead) + kNotUtf8};
  auto parsed = parse_pack(read.bytes);
  if (!parsed) return Error{kBadJson + parsed.error()};
  WardrobePack pack = std::move(parsed).value();
  if (trim_unicode(pack.pack_id).empty()) return Error{kNoPackId};
  if (pack.items.empty()) return Error{kNoItems};
  const std::string safe_id = sanitise_pack_id(pack.pack_id);
  if (safe_id.empty()) return Error{kBadPackId};

  const fs::path folder = data_dir / "packs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{system_error_text(ec)};
  const std::string stored = to_json(pack).dump(2);
  if (stored.size() > kMaxPackFileBytes) return Error{kStoredTooBig};
  if (Status written = write_file_replacing(folder / (safe_id + ".json"), stored); !written) {
    return Error{written.error()};
  }
  return pack;
}

Result<std::vector<WardrobePack>> list_packs(const fs::path& data_dir) {
  const fs::path folder = data_dir / "packs";
  std::vector<WardrobePack> packs;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return packs;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error{system_error_text(ec)};
  std::vector<fs::path> files;
  // A failed step ends the iteration with the error in `ec`.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    std::error_code kind_ec;
    if (fs::is_regular_file(it->symlink_status(kind_ec))) files.push_back(it->path());  // links not followed
  }
  if (ec) return Error{system_error_text(ec)};
  // The limit goes by file name, so the same packs are left out every time;
  // the size is known before a byte is read.
  std::sort(files.begin(), files.end());
  uint64_t used = 0;
  for (const fs::path& path : files) {
    BoundedRead read = read_regular_file(path, std::min(kMaxPackFileBytes, kMaxPackListingBytes - used));
    if (!read.ok) {
      if (read.failure.kind == ReadFailure::Kind::kTooLarge && read.size <= kMaxPackFileBytes) {
        WardrobePack skipped;
        skipped.pack_id = path.stem().string();
        skipped.skipped = kPackSkipped;
        packs.push_back(std::move(skipped));
      }
      continue;
    }
    used += read.bytes.size();
    if (!is_well_formed_utf8(read.bytes)) continue;
    auto pack = parse_pack(read.bytes);
    if (pack) packs.push_back(std::move(pack).value());
  }
  std::stable_sort(packs.begin(), packs.end(), [](const WardrobePack& a, const WardrobePack& b) {
    return a.pack_id < b.pack_id;  // std::string compares bytes as unsigned
  });
  return packs;
}

Status remove_pack(const fs::path& data_dir, const std::string& pack_id) {
  const fs::path file = data_dir / "packs" / (sanitise_pack_id(pack_id) + ".json");
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  // Nothing there, or not a pack file of ours (a link, a folder): nothing to remove.
  if (ec || !fs::is_regular_file(st)) return {};
  if (!fs::remove(file, ec) && ec) return Error{system_error_text(ec)};
  return {};
}

std::string sample_pack_template_json() {
  WardrobePack pack;
  pack.pack_id = "my_custom_pack_01";
  pack.pack_name = "我的自定义甜品衣橱包";
  pack.author = "Kittora玩家";
  pack.version = "1.0.0";
  pack.api_version = 1;
  pack.items.push_back(CustomWardrobeItem{
      "custom_fox_nimbi", "樱花小狐狸Nimbi", "通过 JSON 扩展包导入的自定义形象示例", "character",
      "#FFB7C5", "#FF85A2", "#FFF2F6", "#F2A2B4", "#E06C9F", "shiba", std::nullopt, "扩展包"});
  pack.items.push_back(CustomWardrobeItem{
      "custom_lemon_sailor", "柠檬气泡水手服", "夏日清新鹅黄配色水手服（自定义服装示例）", "outfit",
      "#FFF0A6", "#F6C445", "#FF8FA8", std::nullopt, std::nullopt, std::nullopt, "sailor", "扩展包"});
  try {
    return to_json(pack).dump(2);
  } catch (const Json::exception&) {
    return {};
  }
}

}  // namespace kittora
