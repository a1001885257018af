// Start with the user's logon through a value under the current user's Run
// key: "KittoraDeskPet" = the quoted path of the running executable (REG_SZ,
// UTF-16 with its terminating zero). The key is opened, never created.
#include <windows.h>

#include <string>

#include "autostart/autostart.h"
#include "platform/win32/autostart_run_key.h"
#include "platform/win32/wide_text.h"

namespace kittora {

namespace win32 {

Result<std::wstring> running_executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return Error{error_text(GetLastError())};
    if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return Error{error_text(ERROR_INSUFFICIENT_BUFFER)};
    path.resize(path.size() * 2);
  }
}

std::wstring run_value_data(std::wstring_view exe_path) {
  return L"\"" + replace_unpaired_surrogates(exe_path) + L"\"";
}

}  // namespace win32

Status set_auto_start(bool enable) {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, win32::kRunKeyPath, 0, KEY_SET_VALUE, &key);
  if (opened != ERROR_SUCCESS) return Error{"无法打开开机自启注册表项: " + std::to_string(opened)};

  Status status;
  if (enable) {
    auto exe = win32::running_executable_path();
    if (!exe) {
      status = Error{exe.error()};
    } else {
      const std::wstring data = win32::run_value_data(exe.value());
      const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the final zero
      const LONG set = RegSetValueExW(key, win32::kRunValueName, 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(data.c_str()), bytes);
      if (set != ERROR_SUCCESS) status = Error{"写入开机自启失败: " + std::to_string(set)};
    }
  } else {
    RegDeleteValueW(key, win32::kRunValueName);  // a missing value is fine
  }
  RegCloseKey(key);
  return status;
}

}  // namespace kittora
