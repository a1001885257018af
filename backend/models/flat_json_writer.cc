#include "models/flat_json_writer.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace kittora {

FlatJsonWriter& FlatJsonWriter::number(std::string_view key, double value) {
  key_(key);
  if (!std::isfinite(value)) {
    out_ += "null";  // as nlohmann writes NaN and infinities
    return *this;
  }
  // The JSON library's own float formatter: shortest round-trip digits, fixed
  // notation from 1e-5 up to 1e15 with a ".0" on whole numbers, exponents
  // written e+NN otherwise. Calling it keeps the two byte-equal for any value.
  char buf[64];
  const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<size_t>(end - buf));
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
