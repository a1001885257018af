#include "platform/linux/xdg_dirs.h"

#include <cstdlib>

namespace kittora {

std::filesystem::path xdg_config_home() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".config";
  return {};
}

}  // namespace kittora
