#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"

namespace kittora {
namespace {

// %APPDATA% names the same roaming folder that the known-folder call returns.
TEST(DataDir, IsTheRoamingAppDataFolderJoinedWithTheAppId) {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(default_data_dir(), std::filesystem::path(appdata) / kAppId);
}

}  // namespace
}  // namespace kittora
