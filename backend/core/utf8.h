#pragma once
// The back end's UTF-8 toolkit, for text from the clipboard, from users and
// from files: checking, repairing, decoding and trimming. Every function
// treats an ill-formed sequence the same way: as one unit that is no white
// space and no scalar value (Unicode's maximal subpart, which repair_utf8
// replaces with one U+FFFD). Overlong forms, surrogates and values past
// U+10FFFF are ill-formed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kittora {

// True when every sequence of `bytes` is well-formed UTF-8 (NULs allowed).
bool is_well_formed_utf8(std::string_view bytes);

// Text as well-formed UTF-8, every ill-formed sequence replaced by U+FFFD
// (NULs kept). Used on every text the store reads back.
std::string repair_utf8(std::string_view bytes);

// Clipboard bytes as well-formed UTF-8 without NULs: trailing NULs dropped
// (C-string owners often send the terminator), every other NUL and every
// ill-formed sequence replaced by U+FFFD, so the text after a NUL is kept and
// nothing that reads the stored text as a C string cuts it short.
std::string sanitize_utf8(std::string_view bytes);

// The code points of `text`, or nothing when it is not well-formed.
std::optional<std::vector<char32_t>> utf8_decode(std::string_view text);
std::string utf8_encode(const std::vector<char32_t>& code_points);

// The first max_chars scalar values of well-formed UTF-8, and their count.
struct CharPrefix {
  std::string_view text;
  uint64_t chars = 0;
};
CharPrefix utf8_prefix(std::string_view text, size_t max_chars);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// General category Cc: U+0000–U+001F and U+007F–U+009F.
bool is_control(char32_t c);
// General category Cf (format characters, Unicode 15.1): the bidirectional
// controls that reorder what a name shows (U+202E shows "exe.png" as
// "gnp.exe"), zero-width characters, the byte order mark, tags.
bool is_format(char32_t c);

// `text` without Unicode White_Space at either end. An ill-formed sequence is
// not white space: trimming stops at it and keeps it as it is.
std::string_view trim_unicode(std::string_view text);

}  // namespace kittora
