#pragma once
// Addresses of the page served from inside the executable. Both windows load
// kittora://app/index.html?view=...; every path under that origin maps to one
// embedded file of the front-end build.
#include <optional>
#include <string>
#include <string_view>

namespace kittora::app_uri {

inline constexpr const char* kScheme = "kittora";
inline constexpr const char* kOrigin = "kittora://app";

// "kittora://app/index.html?view=pet" and the like; a render quality other
// than empty goes along as "&quality=software" (the page's render tier).
std::string page_url(std::string_view view, std::string_view quality = {});

// True for an address of our own origin (what the web views may navigate to).
bool is_app_url(std::string_view url);

// The embedded file for a request path ("/vendor/three.min.js"): the path
// percent-decoded, "/" meaning "/index.html". nullopt for anything that is not
// a plain absolute path (dot segments, backslashes, NUL, bad escapes).
std::optional<std::string> file_for_path(std::string_view url_path);

// An answer made by the program rather than read from an embedded file.
struct Resource {
  int status = 404;
  std::string content_type = "text/plain";
  std::string body;
};

// Content type by file extension; "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view file);

}  // namespace kittora::app_uri
