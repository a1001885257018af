// The per-user data folder: $XDG_DATA_HOME/<app-id>, by default
// ~/.local/share/<app-id>; else the working directory; else a relative path.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/app_identity.h"

namespace kittora {

std::filesystem::path default_data_dir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / kAppId;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / kAppId;
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace kittora
