#pragma once
// Pure functions on clipboard text: normalising what the clipboard handed us,
// classifying it and fingerprinting it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kittora {

// Longest text the history keeps, in Unicode scalar values.
inline constexpr size_t kMaxClipboardChars = 50'000;

// "link", "code", "number" or "text". Trims Unicode white space itself.
std::string classify_text(std::string_view text);

// 64-bit FNV-1a of the bytes as 16 lowercase hex digits, "_", byte length.
std::string fnv1a_hex(std::string_view bytes);

// Clipboard bytes as well-formed UTF-8 without NULs: trailing NULs dropped
// (C-string owners often send the terminator), every other NUL and every
// ill-formed sequence replaced by U+FFFD, so the text after a NUL is kept and
// nothing that reads the stored text as a C string cuts it short.
std::string sanitize_utf8(std::string_view bytes);

// True when every sequence of `bytes` is well-formed UTF-8 (NULs allowed).
bool is_well_formed_utf8(std::string_view bytes);

// Text as well-formed UTF-8, every ill-formed sequence replaced by U+FFFD
// (NULs kept). Used on every text the store reads back.
std::string repair_utf8(std::string_view bytes);

// Strips Unicode White_Space at both ends of well-formed UTF-8.
std::string_view trim_unicode(std::string_view text);

// The first max_chars scalar values of well-formed UTF-8, and their count.
struct CharPrefix {
  std::string_view text;
  uint64_t chars = 0;
};
CharPrefix utf8_prefix(std::string_view text, size_t max_chars);

}  // namespace kittora
