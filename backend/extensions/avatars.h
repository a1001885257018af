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
  std::string data_url;  // "data:<mime>;base64,..."
};

Json to_json(const CustomAvatarImage& image);

inline constexpr uint64_t kMaxAvatarBytes = 8 * 1024 * 1024;
inline constexpr const char* kAvatarIdPrefix = "custom_img_";
inline constexpr const char* kDefaultAvatarName = "自定义动漫形象";

// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks).
std::string encode_base64(const std::string& bytes);

// The MIME type of an accepted lower-case extension, or nothing.
std::optional<std::string> avatar_mime_type(const std::string& lower_extension);

// The stored name: characters that file names may not hold (" * / : < > ? \ |)
// and control characters dropped, the first 24 characters kept, white space
// trimmed; the default name when nothing is left. Counts characters, never
// bytes, so the result is always valid UTF-8.
std::string clean_avatar_name(const std::string& raw);

// Thread: any; touches only <data_dir>/custom_avatars.
Result<CustomAvatarImage> import_custom_avatar_image(const std::filesystem::path& data_dir,
                                                     const std::filesystem::path& file,
                                                     const std::optional<std::string>& display_name);
Result<std::vector<CustomAvatarImage>> list_custom_avatars(const std::filesystem::path& data_dir);
Status remove_custom_avatar(const std::filesystem::path& data_dir, const std::string& id);

}  // namespace kittora
