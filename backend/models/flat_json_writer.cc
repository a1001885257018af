#include "models/flat_json_writer.h"

#include <cmath>
#include <cstdio>

namespace kittora {

FlatJsonWriter& FlatJsonWriter::number(std::string_view key, double value) {
  key_(key);
  if (!std::isfinite(value)) {
    out_ += "null";  // as nlohmann writes NaN and infinities
    return *this;
  }
  // Shortest text that reads back as the same double, like nlohmann's; a
  // whole number keeps a ".0" so that it stays a float.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  if (text.find_first_of(".e") == std::string_view::npos) {
    out_ += text;
    out_ += ".0";
  } else if (auto e = text.find('e'); e != std::string_view::npos) {
    // nlohmann writes exponents as e+NN / e-NN with at least two digits.
    out_ += text.substr(0, e);
    out_ += 'e';
    std::string_view exp = text.substr(e + 1);
    char sign = '+';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
      sign = exp[0];
      exp.remove_prefix(1);
    }
    out_ += sign;
    if (exp.size() < 2) out_ += '0';
    out_ += exp;
  } else {
    out_ += text;
  }
  return *this;
}

void FlatJsonWriter::string_(std::string_view s) {
  out_ += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out_ += buf;
        } else {
          out_ += ch;  // UTF-8 passes through as nlohmann writes it
        }
    }
  }
  out_ += '"';
}

}  // namespace kittora
