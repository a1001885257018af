#pragma once
// UTF-8 helpers for names that come from users and files.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kittora {

// The code points of `text`, or nothing when it is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF are invalid).
std::optional<std::vector<char32_t>> utf8_decode(std::string_view text);
// The same check without a copy: for whole files.
bool utf8_valid(std::string_view text);
std::string utf8_encode(const std::vector<char32_t>& code_points);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// General category Cc: U+0000–U+001F and U+007F–U+009F.
bool is_control(char32_t c);
// General category Cf (format characters, Unicode 15.1): the bidirectional
// controls that reorder what a name shows (U+202E shows "exe.png" as
// "gnp.exe"), zero-width characters, the byte order mark, tags.
bool is_format(char32_t c);

// `text` without leading and trailing Unicode white space. Invalid UTF-8 is
// trimmed of ASCII white space only.
std::string trim_unicode(const std::string& text);

}  // namespace kittora
