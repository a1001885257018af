#include "models/settings.h"

#include <limits>

namespace kittora {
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

}  // namespace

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
