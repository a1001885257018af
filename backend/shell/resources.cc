#include "shell/resources.h"

#include <memory>

namespace kittora {

Response file_response(const std::optional<std::string>& file, std::optional<Bytes> bytes) {
  Response response;
  const bool found = file && bytes && bytes->size > 0;
  response.status = found ? 200 : 404;
  response.content_type = found ? std::string(app_uri::mime_type_for(*file)) : "text/plain";
  if (found) response.body = std::move(*bytes);
  response.headers = {{"Content-Type", response.content_type},
                      {"Content-Security-Policy", kContentSecurityPolicy}};
  return response;
}

Response made_response(app_uri::Resource resource) {
  Response response;
  response.status = resource.status;
  response.content_type = std::move(resource.content_type);
  auto body = std::make_shared<const std::string>(std::move(resource.body));
  response.body = Bytes{body->data(), body->size(), body};
  response.headers = {{"Content-Type", response.content_type},
                      {"Content-Security-Policy", kContentSecurityPolicy},
                      {"Cache-Control", response.status == 200 ? "private, max-age=86400, immutable"
                                                               : "no-store"}};
  return response;
}

void GeneratedRoutes::add(Handles handles, Serve serve) {
  routes_.emplace_back(std::move(handles), std::move(serve));
}

const GeneratedRoutes::Serve* GeneratedRoutes::find(std::string_view path) const {
  for (const auto& [handles, serve] : routes_) {
    if (handles(path)) return &serve;
  }
  return nullptr;
}

std::optional<std::string> app_path_of(std::string_view uri) {
  if (!app_uri::is_app_url(uri)) return std::nullopt;
  std::string_view rest = uri.substr(std::string_view(app_uri::kOrigin).size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

}  // namespace kittora
