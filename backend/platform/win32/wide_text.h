#pragma once
// UTF-16 <-> UTF-8 for the Win32 files. Unpaired surrogates (which a Windows
// path may hold) become U+FFFD: the conversion never fails.
#include <string>
#include <string_view>

namespace kittora::win32 {

std::string to_utf8(std::wstring_view wide);
std::wstring to_wide(std::string_view utf8);
// The same text with every unpaired surrogate replaced by U+FFFD.
std::wstring replace_unpaired_surrogates(std::wstring_view wide);
// The system's text for a Win32 error code, without the trailing line break.
std::string error_text(unsigned long code);

}  // namespace kittora::win32
