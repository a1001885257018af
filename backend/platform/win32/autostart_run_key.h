#pragma once
// The Run registry value's parts, shared by the implementation and its test.
#include <string>
#include <string_view>

#include "core/result.h"

namespace kittora::win32 {

inline constexpr const wchar_t* kRunKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"KittoraDeskPet";

// The full path of this process's executable, or the system's error text.
Result<std::wstring> running_executable_path();
// What the value holds: the path in double quotes, unpaired surrogates
// replaced by U+FFFD, no arguments.
std::wstring run_value_data(std::wstring_view exe_path);

}  // namespace kittora::win32
