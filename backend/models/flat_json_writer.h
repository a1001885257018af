#pragma once
// A writer for flat JSON objects on the input path, where building a JSON
// document per key press costs more than the rest of the bookkeeping. Its
// output is byte-for-byte what nlohmann's dump() gives for the same object
// (a test holds it to that), so the page cannot tell the two apart.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kittora {

class FlatJsonWriter {
 public:
  FlatJsonWriter() {
    out_.reserve(256);
    out_ += '{';
  }

  // Keys are literals of our own records: plain ASCII, written as they stand.
  FlatJsonWriter& field(std::string_view key, std::string_view value) {
    key_(key);
    string_(value);
    return *this;
  }
  FlatJsonWriter& field(std::string_view key, const char* value) {
    return field(key, std::string_view(value));
  }
  FlatJsonWriter& field(std::string_view key, const std::string& value) {
    return field(key, std::string_view(value));
  }
  template <typename Int>
  FlatJsonWriter& integer(std::string_view key, Int value) {
    key_(key);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, end);
    return *this;
  }
  FlatJsonWriter& number(std::string_view key, double value);
  // The string, or null without one.
  FlatJsonWriter& nullable(std::string_view key, const std::optional<std::string>& value) {
    if (value) return field(key, *value);
    key_(key);
    out_ += "null";
    return *this;
  }
  FlatJsonWriter& boolean(std::string_view key, bool value) {
    key_(key);
    out_ += value ? "true" : "false";
    return *this;
  }

  std::string finish() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  void key_(std::string_view key) {
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  void string_(std::string_view s);

  std::string out_;
};

}  // namespace kittora
