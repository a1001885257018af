#include "clipboard_watch/text_content.h"

#include <array>
#include <cstdio>

namespace kittora {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one scalar value at s[i]. On an ill-formed sequence returns
// kInvalid and the length of its maximal subpart (at least 1), so that one
// U+FFFD replaces it, as Unicode recommends.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kInvalid;
  }
  for (int k = 0; k < need; ++k) {
    if (i + len >= s.size()) return kInvalid;
    const auto b = static_cast<unsigned char>(s[i + len]);
    if (b < lo || b > hi) return kInvalid;
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_link(std::string_view t, const std::string& low) {
  if (low.starts_with("http://") || low.starts_with("https://") || low.starts_with("www.") ||
      low.starts_with("ftp://")) {
    return true;
  }
  if (t.size() > 259 || contains(t, " ")) return false;
  for (std::string_view tld : {".com/", ".cn/", ".org/", ".io/", ".dev/"}) {
    if (contains(low, tld)) return true;
  }
  return low.ends_with(".com") || low.ends_with(".cn");
}

bool is_number(std::string_view t) {
  if (t.size() > 64) return false;
  bool digit = false, plain = true;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ' && c != '+' && c != '-' && c != '.' && c != ':') {
      plain = false;
      break;
    }
  }
  if (plain && digit) return true;
  if (t.starts_with('#') && (t.size() == 4 || t.size() == 7 || t.size() == 9)) {
    bool hex = true;
    for (char c : t.substr(1)) hex = hex && is_hex(c);
    if (hex) return true;
  }
  if (!contains(t, " ")) {
    const size_t at = t.find('@');
    if (at != std::string_view::npos) {
      std::string_view host = t.substr(at + 1);
      host = host.substr(0, host.find('@'));
      if (contains(host, ".")) return true;
    }
  }
  return false;
}

bool is_code(std::string_view t) {
  static constexpr std::array<std::string_view, 20> kMarkers = {
      "function ", "const ", "let ",    "import ", "export ",      "def ", "class ",
      "fn ",       "pub ",   "SELECT ", "INSERT ", "CREATE TABLE", "=>",   "::",
      "</",        "npm ",   "cargo ",  "git ",    "docker ",      "#!/"};
  for (std::string_view m : kMarkers) {
    if (contains(t, m)) return true;
  }
  if (t.starts_with('{') && t.ends_with('}')) return true;
  if (t.starts_with('[') && t.ends_with(']')) return true;
  return contains(t, "\n") && contains(t, "{") && contains(t, "}");
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  std::string text = repair_utf8(bytes);
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

bool is_well_formed_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t len;
    if (decode_at(bytes, i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len;
    if (decode_at(bytes, i, len) == kInvalid) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    if (!is_white_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last scalar value.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!is_white_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

CharPrefix utf8_prefix(std::string_view text, size_t max_chars) {
  size_t i = 0;
  uint64_t chars = 0;
  while (i < text.size() && chars < max_chars) {
    size_t len;
    decode_at(text, i, len);
    i += len;
    ++chars;
  }
  return {text.substr(0, i), chars};
}

std::string classify_text(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  const bool one_line = !contains(t, "\n");
  // Every pattern below is ASCII, so ASCII lowering decides exactly as a full
  // Unicode lowering would.
  std::string low(t);
  for (char& c : low) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (one_line && is_link(t, low)) return "link";
  if (one_line && is_number(t)) return "number";
  if (is_code(t)) return "code";
  return "text";
}

std::string fnv1a_hex(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx_%zu", static_cast<unsigned long long>(hash),
                bytes.size());
  return buf;
}

}  // namespace kittora
