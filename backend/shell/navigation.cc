#include "shell/navigation.h"

#include "shell/app_uri.h"

namespace kittora {

Navigation decide_navigation(std::string_view url, bool new_window, bool user_gesture) {
  if (!new_window && (app_uri::is_app_url(url) || url == "about:blank")) return Navigation::kStay;
  const bool outside_link = url.starts_with("https://") || url.starts_with("http://") ||
                            url.starts_with("mailto:");
  return outside_link && user_gesture ? Navigation::kOpenOutside : Navigation::kRefuse;
}

}  // namespace kittora
