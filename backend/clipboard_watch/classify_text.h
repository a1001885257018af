#pragma once
// What the clipboard history decides about a text: its kind and its
// fingerprint (the UTF-8 handling is core/utf8.h's).
#include <cstddef>
#include <string>
#include <string_view>

namespace kittora {

// Longest text the history keeps, in Unicode scalar values.
inline constexpr size_t kMaxClipboardChars = 50'000;

// "link", "code", "number" or "text". Trims Unicode white space itself.
std::string classify_text(std::string_view text);

// 64-bit FNV-1a of the bytes as 16 lowercase hex digits, "_", byte length.
std::string fnv1a_hex(std::string_view bytes);

}  // namespace kittora
