#include "models/settings.h"

#include <limits>
#include <type_traits>

namespace kittora {

std::vector<std::string> default_app_stats_excluded() { return AppSettings{}.app_stats_excluded; }
namespace {

using namespace settings_types;

template <typename T>
struct Reader;

template <>
struct Reader<String> {
  static bool read(const Json& v, String& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  }
  static constexpr const char* kName = "a string";
};
template <>
struct Reader<Bool> {
  static bool read(const Json& v, Bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  }
  static constexpr const char* kName = "a boolean";
};
template <>
struct Reader<Number> {
  static bool read(const Json& v, Number& out) {
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
  }
  static constexpr const char* kName = "a number";
};
template <typename U>
bool read_unsigned(const Json& v, U& out) {
  if (v.is_number_unsigned()) {
    uint64_t x = v.get<uint64_t>();
    if (x > std::numeric_limits<U>::max()) return false;
    out = static_cast<U>(x);
    return true;
  }
  if (v.is_number_integer()) {  // signed: only when not negative
    int64_t x = v.get<int64_t>();
    if (x < 0 || static_cast<uint64_t>(x) > std::numeric_limits<U>::max()) return false;
    out = static_cast<U>(x);
    return true;
  }
  return false;
}
template <>
struct Reader<U32> {
  static bool read(const Json& v, U32& out) { return read_unsigned(v, out); }
  static constexpr const char* kName = "an unsigned 32-bit integer";
};
template <>
struct Reader<U64> {
  static bool read(const Json& v, U64& out) { return read_unsigned(v, out); }
  static constexpr const char* kName = "an unsigned integer";
};
template <>
struct Reader<StringList> {
  static bool read(const Json& v, StringList& out) {
    if (!v.is_array()) return false;
    StringList list;
    for (const auto& item : v) {
      if (!item.is_string()) return false;
      list.push_back(item.get<std::string>());
    }
    out = std::move(list);
    return true;
  }
  static constexpr const char* kName = "a list of strings";
};

// Bounds on text settings, in characters. Each is far above what the pages
// make or a person types, and far below what would slow every snapshot and
// broadcast that carries the record.
// Choices and catalogue ids ("sunny", "cat3d", "piggy_pink"); a pack's id is a
// file name, at most 255 bytes.
constexpr size_t kIdChars = 256;
// Names, the pairing code and the messenger phrases: a line of text.
constexpr size_t kLineChars = 256;
// Addresses: 2,048 is the length past which common servers and browsers stop
// taking an address.
constexpr size_t kAddressChars = 2048;
// API keys and access tokens: the longest in use (signed JSON Web Tokens) run
// to one or two thousand characters.
constexpr size_t kKeyChars = 4096;
// The avatar's data URL. The settings panel stores a picture of at most 256 px
// a side as read when its file is under 420,000 bytes (a data URL of about
// 560,000 characters) and re-encodes anything larger as a far smaller JPEG.
constexpr size_t kAvatarChars = 1'000'000;
// A pattern of what the clipboard history never records; the monitor also
// refuses one over 1,000 bytes.
constexpr size_t kPatternChars = 1000;

struct TextLimit {
  std::string_view key;
  size_t max_chars;
};

constexpr TextLimit kTextLimits[] = {
    {"theme", kIdChars},
    {"petMode", kIdChars},
    {"petPicture", kIdChars},
    {"catCoat", kIdChars},
    {"catKeyboardLayout", kIdChars},
    {"characterId", kIdChars},
    {"outfitId", kIdChars},
    {"accessoryId", kIdChars},
    {"keyboardSkinId", kIdChars},
    {"deskPropId", kIdChars},
    {"effectId", kIdChars},
    {"updateFeedUrl", kAddressChars},
    {"userName", kLineChars},
    {"userAvatar", kAvatarChars},
    {"messengerProvider", kIdChars},
    {"messengerRoomCode", kLineChars},
    {"messengerNickname", kLineChars},
    {"messengerCloudUrl", kAddressChars},
    {"messengerCloudKey", kKeyChars},
    {"messengerGiteeToken", kKeyChars},
    {"messengerGiteeGistId", kIdChars},
    {"messengerQuickPhrases", kLineChars},
    {"messengerNtfyServer", kAddressChars},
    {"aiProvider", kIdChars},
    {"aiBaseUrl", kAddressChars},
    {"aiApiKey", kKeyChars},
    {"aiModel", kIdChars},
    {"appStatsExcluded", kLineChars},
    {"clipboardIgnoredApps", kLineChars},
    {"clipboardIgnoredPatterns", kPatternChars},
    {"pasteShortcut", kIdChars},
};

constexpr size_t limit_of(std::string_view key) {
  for (const TextLimit& limit : kTextLimits) {
    if (limit.key == key) return limit.max_chars;
  }
  return 0;
}

template <typename T>
constexpr bool kIsText = std::is_same_v<T, String> || std::is_same_v<T, StringList>;

// Scalar values of well-formed UTF-8 (JSON text always is): every byte that
// does not continue a sequence starts one.
size_t char_count(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

Error too_long(std::string_view key, size_t max_chars) {
  return Error{"设置项“" + std::string(key) + "”过长（最多 " + std::to_string(max_chars) + " 个字符）"};
}

// Fails when `value` has more than `max` characters; counts only when its
// bytes could.
Status check_length(std::string_view key, const std::string& value, size_t max) {
  if (value.size() > max && char_count(value) > max) return too_long(key, max);
  return {};
}
Status check_length(std::string_view key, const StringList& value, size_t max) {
  if (value.size() > kMaxQuickPhrases) {
    return Error{"设置项“" + std::string(key) + "”的条目过多（最多 " + std::to_string(kMaxQuickPhrases) + " 条）"};
  }
  for (const std::string& item : value) {
    if (item.size() > max && char_count(item) > max) {
      return Error{"设置项“" + std::string(key) + "”中有一条过长（最多 " + std::to_string(max) + " 个字符）"};
    }
  }
  return {};
}
template <typename T>
Status check_length(std::string_view, const T&, size_t) {
  return {};
}

}  // namespace

size_t settings_text_limit(std::string_view key) { return limit_of(key); }

Status check_settings_sizes(const AppSettings& s) {
#define KITTORA_CHECK_FIELD(type, field, key, def)                                             \
  static_assert(!kIsText<type> || limit_of(key) > 0, "the text setting " key " has no bound"); \
  if (Status fits = check_length(key, s.field, limit_of(key)); !fits) return fits;
  KITTORA_SETTINGS_FIELDS(KITTORA_CHECK_FIELD)
#undef KITTORA_CHECK_FIELD
  return {};
}

Json settings_to_json(const AppSettings& s) {
  Json j = Json::object();
#define KITTORA_WRITE_FIELD(type, field, key, def) j[key] = s.field;
  KITTORA_SETTINGS_FIELDS(KITTORA_WRITE_FIELD)
#undef KITTORA_WRITE_FIELD
  return j;
}

Result<AppSettings> settings_from_json(const Json& doc) {
  if (!doc.is_object()) return Error{"settings must be a JSON object"};
  AppSettings s;
#define KITTORA_READ_FIELD(type, field, key, def)                                    \
  if (auto it = doc.find(key); it != doc.end()) {                                    \
    if (!Reader<type>::read(*it, s.field))                                           \
      return Error{std::string("settings key \"") + key + "\" must be " +           \
                   Reader<type>::kName};                                             \
  }
  KITTORA_SETTINGS_FIELDS(KITTORA_READ_FIELD)
#undef KITTORA_READ_FIELD
  return s;
}

}  // namespace kittora
