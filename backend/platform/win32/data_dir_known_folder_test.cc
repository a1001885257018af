#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "platform/win32/data_dir_known_folder.h"

namespace kittora {
namespace {

// %APPDATA% names the same roaming folder that the known-folder call returns.
TEST(DataDir, IsTheRoamingAppDataFolderJoinedWithTheAppId) {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(default_data_dir(), std::filesystem::path(appdata) / kAppId);
}

// WebView2's folder is in the local profile, which never roams: not beside the data.
TEST(DataDir, WebViewDataIsInTheLocalAppDataFolder) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(default_web_data_dir(), std::filesystem::path(local) / kAppId / "webview");
  EXPECT_NE(default_web_data_dir().parent_path(), default_data_dir());
}

}  // namespace
}  // namespace kittora
