#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "autostart/autostart.h"
#include "platform/win32/autostart_run_key.h"

namespace kittora {
namespace {

struct RunValue {
  DWORD type = 0;
  std::wstring bytes_as_text;  // every byte the value holds, terminator included
};

std::optional<RunValue> read_run_value() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::kRunKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, size = 0;
  std::optional<RunValue> result;
  if (RegQueryValueExW(key, win32::kRunValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::wstring data(size / sizeof(wchar_t), L'\0');
    if (RegQueryValueExW(key, win32::kRunValueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      result = RunValue{type, data};
    }
  }
  RegCloseKey(key);
  return result;
}

class RunValueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_auto_start(false).ok()); }
  void TearDown() override { (void)set_auto_start(false); }
};

TEST_F(RunValueTest, EnablingTwiceLeavesOneValueWithTheQuotedExecutablePath) {
  ASSERT_TRUE(set_auto_start(true).ok());
  ASSERT_TRUE(set_auto_start(true).ok());

  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  const auto value = read_run_value();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  // Stored as UTF-16 with its terminating zero.
  EXPECT_EQ(value->bytes_as_text, L"\"" + std::wstring(exe, n) + L"\"" + std::wstring(1, L'\0'));
}

TEST_F(RunValueTest, DisablingRemovesTheValueAndSucceedsWhenItIsMissing) {
  ASSERT_TRUE(set_auto_start(true).ok());
  ASSERT_TRUE(read_run_value().has_value());

  EXPECT_TRUE(set_auto_start(false).ok());
  EXPECT_FALSE(read_run_value().has_value());
  EXPECT_TRUE(set_auto_start(false).ok());
}

TEST(RunValueData, QuotesThePathAndReplacesUnpairedSurrogates) {
  struct Case {
    std::wstring path, data;
  } cases[] = {
      {L"C:\\Program Files\\Nimbi\\kittora.exe", L"\"C:\\Program Files\\Nimbi\\kittora.exe\""},
      {L"C:\\\x732B\\\xD83D\xDE3A.exe", L"\"C:\\\x732B\\\xD83D\xDE3A.exe\""},  // a pair stays
      {L"C:\\a\xD800" L"b.exe", L"\"C:\\a\xFFFD" L"b.exe\""},                    // lone high
      {L"C:\\a\xDC00.exe", L"\"C:\\a\xFFFD.exe\""},                              // lone low
  };
  for (const auto& c : cases) EXPECT_EQ(win32::run_value_data(c.path), c.data);
}

}  // namespace
}  // namespace kittora
