#include "shell/app_uri.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kittora::app_uri {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]);
    const int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string page_url(std::string_view view, std::string_view quality) {
  std::string url = std::string(kOrigin) + "/index.html?view=" + std::string(view);
  if (!quality.empty()) url += "&quality=" + std::string(quality);
  return url;
}

bool is_app_url(std::string_view url) {
  const std::string_view origin = kOrigin;
  if (url.substr(0, origin.size()) != origin) return false;
  // The origin must end here: "kittora://app.evil/" or "kittora://apple" are not ours.
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

std::optional<std::string> file_for_path(std::string_view url_path) {
  if (url_path.empty() || url_path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(url_path);
  if (!decoded) return std::nullopt;
  std::string& path = *decoded;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  // Every segment must be a plain name: no "", "." or "..".
  size_t start = 1;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment(path.data() + start, end - start);
    const bool last = end == path.size();
    if (segment == "." || segment == ".." || (segment.empty() && !(last && start == 1))) {
      return std::nullopt;
    }
    start = end + 1;
  }
  if (path == "/") return std::string("/index.html");
  return std::move(path);
}

std::string_view mime_type_for(std::string_view file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(file, ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace kittora::app_uri
