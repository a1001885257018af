// The per-user data folder: the roaming application-data folder
// (%APPDATA%) joined with the application id; else the working directory;
// else an empty relative path.
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "core/app_identity.h"

namespace kittora {

std::filesystem::path default_data_dir() {
  PWSTR roaming = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
  std::filesystem::path base;
  if (SUCCEEDED(hr) && roaming) base = roaming;
  CoTaskMemFree(roaming);  // also when the call failed
  if (!base.empty()) return base / kAppId;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : cwd;
}

}  // namespace kittora
