#pragma once
// Custom avatar images: picture files kept in <data dir>/custom_avatars/
// as <name>.<lower-case extension>, handed to the page as data URLs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kittora {

struct CustomAvatarImage {
  std::string id;        // "custom_img_" + name
  std::string name;      // the file's stem
  std::string data_url;  // "data:<mime>;base64,...", empty when skipped
  // Why a listing left the picture's data out (it did not fit); written as
  // `skipped` only then, so callers that know the three keys read on.
  std::optional<std::string> skipped;
};

Json to_json(CustomAvatarImage image);

inline constexpr uint64_t kMaxAvatarBytes = 8 * 1024 * 1024;
// The pictures one listing carries, in bytes of file (a third more as data
// URLs, about 21 MiB): two pictures at the import limit, or a hundred and
// more of the few hundred KB a character picture usually takes. The answer's
// size and the listing's memory then stay the same however full the folder
// is; pictures past the limit are listed with `skipped` and no data.
inline constexpr uint64_t kMaxAvatarListingBytes = 16 * 1024 * 1024;
inline constexpr const char* kAvatarSkipped = "本次列表已满（一次最多载入 16 MB 图片），这张图片未载入";
inline constexpr const char* kAvatarIdPrefix = "custom_img_";
inline constexpr const char* kDefaultAvatarName = "自定义动漫形象";

// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks).
std::string encode_base64(const std::string& bytes);

// The MIME type of an accepted lower-case extension, or nothing.
std::optional<std::string> avatar_mime_type(const std::string& lower_extension);

// The stored name: characters that file names may not hold (" * / : < > ? \ |),
// control characters and format characters (bidirectional overrides among
// them, which would make a name show other than it is) dropped, the first 24
// characters kept, white space trimmed; the default name when nothing but
// dots is left (".", ".." name no file of their own). Counts characters,
// never bytes, so the result is always valid UTF-8.
std::string clean_avatar_name(const std::string& raw);

// Thread: any; touches only <data_dir>/custom_avatars.
Result<CustomAvatarImage> import_custom_avatar_image(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& file,
                                                     const std::optional<std::string>& display_name);
// Regular files only: links, folders, pipes and devices in the folder are
// neither listed nor removed.
Result<std::vector<CustomAvatarImage>> list_custom_avatars(const std::filesystem::path& data_dir);
Status remove_custom_avatar(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace kittora
