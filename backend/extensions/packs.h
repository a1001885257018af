#pragma once
// Wardrobe packs: JSON files of custom characters and outfits kept in
// <data dir>/packs/<sanitised packId>.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kittora {

struct CustomWardrobeItem {
  std::string id;
  std::string name;
  std::string desc;
  std::string category;
  std::string primary_color;
  std::string secondary_color;
  std::string accent_color;
  std::optional<std::string> hair_color;
  std::optional<std::string> eye_color;
  std::optional<std::string> ear_style;
  std::optional<std::string> outfit_style;
  std::optional<std::string> badge;
};

struct WardrobePack {
  std::string pack_id;
  std::string pack_name;
  std::string author;
  std::string version;
  uint32_t api_version = 1;
  std::vector<CustomWardrobeItem> items;
  // Why a listing left the pack out (it did not fit): then `pack_id` is the
  // file's name without ".json" (what removal takes), the other texts are
  // empty and there are no items. Written as `skipped` only then.
  std::optional<std::string> skipped;
};

// Every key, in the record's order; absent optional values are null.
Json to_json(const CustomWardrobeItem& item);
Json to_json(const WardrobePack& pack);
// Keys in any order, unknown keys ignored, `apiVersion` 1 when missing. A
// missing required key or a value of the wrong type is an error naming it.
Result<WardrobePack> pack_from_json(const Json& value);
// Parses JSON text into a pack; the error is the parser's or the record's text.
Result<WardrobePack> parse_pack(const std::string& text);

// `pack_id` keeping only ASCII letters, digits, "_" and "-".
std::string sanitise_pack_id(const std::string& pack_id);

// Pack files larger than this are not packs; they are refused, never read.
// An import whose stored form would be larger is refused too, so every pack
// imported is one a listing takes.
inline constexpr uint64_t kMaxPackFileBytes = 4 * 1024 * 1024;
// The pack files one listing reads, in bytes: two at the file limit, or
// thousands of the few KB a pack of colours and names takes. The answer (the
// packs re-serialised without indentation or unknown keys, so no larger than
// their files) then stays bounded however full the folder is; packs past the
// limit are listed with `skipped`.
inline constexpr uint64_t kMaxPackListingBytes = 8 * 1024 * 1024;
inline constexpr const char* kPackSkipped = "本次列表已满（一次最多载入 8 MB 扩展包），这个扩展包未载入";

// Thread: any; touches only <data_dir>/packs.
Result<WardrobePack> import_pack_from_file(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& file);
// Regular files only: links, folders, pipes and devices in the folder are
// neither listed nor removed.
Result<std::vector<WardrobePack>> list_packs(const std::filesystem::path& data_dir);
Status remove_pack(const std::filesystem::path& data_dir, const std::string& pack_id);
// The sample pack, pretty-printed with two-space indentation.
std::string sample_pack_template_json();

}  // namespace kittora
