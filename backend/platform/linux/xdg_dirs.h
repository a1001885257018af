#pragma once
// The user's XDG configuration folder.
#include <filesystem>

namespace kittora {

// $XDG_CONFIG_HOME, else $HOME/.config; empty when neither is an absolute
// path (the XDG rules ignore relative values), so nothing of ours ever lands
// in whatever the working folder happens to be.
std::filesystem::path xdg_config_home();

}  // namespace kittora
