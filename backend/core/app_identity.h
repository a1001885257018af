#pragma once
// Who the program is to the system: the name its data folder, desktop entry,
// autostart entry, tray icon and one-copy guard are known by.
#include <filesystem>

namespace kittora {

inline constexpr const char* kAppId = "io.kittora.Kittora";

// The user's data folder for kAppId, chosen by the platform: on Linux
// $XDG_DATA_HOME/<app-id> (default ~/.local/share/<app-id>), on Windows
// %APPDATA%\<app-id>; else the working directory, else an empty relative path.
std::filesystem::path default_data_dir();

}  // namespace kittora
