#pragma once
// The per-user folders of the Windows program (default_data_dir() in
// lib/app.h is the roaming one with the statistics and settings).
#include <filesystem>

namespace kittora {

// WebView2's user data folder: the local (not roaming) application-data folder
// (%LOCALAPPDATA%) joined with the application id and "webview". Microsoft
// advises against roaming and redirected folders for it (slow starts,
// crashes, lost data). Empty when Windows names no such folder.
std::filesystem::path default_web_data_dir();

}  // namespace kittora
