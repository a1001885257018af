// The per-user data folder: the roaming application-data folder
// (%APPDATA%) joined with the application id; else the working directory;
// else an empty relative path. WebView2's folder is under the local one.
#include "platform/win32/data_dir_known_folder.h"

#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "core/app_identity.h"

namespace kittora {

namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found);
  std::filesystem::path folder;
  if (SUCCEEDED(hr) && found) folder = found;
  CoTaskMemFree(found);  // also when the call failed
  return folder;
}

}  // namespace

std::filesystem::path default_data_dir() {
  const std::filesystem::path base = known_folder(FOLDERID_RoamingAppData);
  if (!base.empty()) return base / kAppId;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

std::filesystem::path default_web_data_dir() {
  const std::filesystem::path base = known_folder(FOLDERID_LocalAppData);
  return base.empty() ? base : base / kAppId / "webview";
}

}  // namespace kittora
