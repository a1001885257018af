#pragma once
// Answers for addresses of our scheme (kittora://app/...): embedded files of
// the front-end build and answers the program makes (the clipboard's
// pictures), each with the content security policy every page and file of
// the scheme carries.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_uri.h"
#include "shell/shell_host.h"

namespace kittora {

// Every page and file of our scheme carries this policy. Scripts, styles and
// fonts come only from the executable; pictures also from data: addresses
// (avatars, pictures attached in the AI chat); nothing is framed or embedded.
// Connections: our own files, https (the messenger's ntfy and Gitee services,
// the update check's Gitee API and the user's own update address on any https
// host) and plain http to this machine only (a local update source). The AI
// chat goes through the back end.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self'; "
    "connect-src 'self' https: http://127.0.0.1:* http://localhost:*; "
    "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

// One answer, ready for the toolkit: it sets the status, the content type
// (which drives loading) and every header as given.
struct Response {
  int status = 404;
  std::string content_type = "text/plain";
  // Content-Type (so the page's fetch() sees it), Content-Security-Policy,
  // and Cache-Control for made answers.
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

// The answer for an embedded file: 200 with its type by extension, or 404
// (an empty text/plain body) when `file` is nullopt or empty.
Response file_response(const std::optional<std::string>& file, std::optional<Bytes> bytes);

// The answer for a made resource. An address names one picture for good, so
// a 200 may be kept; a failure may heal (a row being written) and is not.
Response made_response(app_uri::Resource resource);

// Addresses the program answers itself rather than from an embedded file.
// Thread: routes are added on the main loop before the pages load; found and
// served on any thread after.
class GeneratedRoutes {
 public:
  using Handles = std::function<bool(std::string_view path)>;
  // Thread: the caller's (a worker). May be slow: pictures from the database.
  using Serve = std::function<app_uri::Resource(const std::string& path)>;

  void add(Handles handles, Serve serve);
  // The server of the first route that accepts `path`; null when none does.
  const Serve* find(std::string_view path) const;

 private:
  std::vector<std::pair<Handles, Serve>> routes_;
};

// The path of an address of our origin ("kittora://app/a/b.js?x#y" ->
// "/a/b.js", still percent-encoded); nullopt for any other address.
std::optional<std::string> app_path_of(std::string_view uri);

}  // namespace kittora
