#include "clipboard_watch/classify_text.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/utf8.h"

namespace kittora {
namespace {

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
