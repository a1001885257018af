#include "shell/bridge_message.h"
#include "core/utf8.h"

#include <optional>


namespace kittora {
namespace {

// The code unit of a "\uXXXX" escape starting at i (at the backslash).
std::optional<unsigned> escape_at(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    const std::optional<unsigned> unit = escape_at(s, i);
    if (!unit) {
      out.append(s.substr(i, 2));  // any other escape, "\\" included, is copied whole
      i += 2;
      continue;
    }
    if (is_high(*unit)) {
      const std::optional<unsigned> next = escape_at(s, i + 6);
      if (next && is_low(*next)) {
        out.append(s.substr(i, 12));
        i += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (is_low(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(s.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

BridgeMessage parse_bridge_message(std::string_view text) {
  BridgeMessage message;
  // The parser calls this with the number of arrays and objects around each
  // value; a container it is told not to keep is still read through, but
  // nothing of it is built.
  auto keep = [&message](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxRequestDepth) {
      message.too_deep = true;
      return false;
    }
    return true;
  };
  message.json = Json::parse(replace_lone_surrogate_escapes(repair_utf8(text)), keep, /*allow_exceptions=*/false);
  return message;
}

}  // namespace kittora
