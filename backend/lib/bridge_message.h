#pragma once
// Reading one bridge request ({id, cmd, args}) as the page or a test sent it.
#include <string>
#include <string_view>

#include "core/json.h"

namespace kittora {

// Answer for a request that carries an id but cannot be read.
inline constexpr const char* kUnreadableRequest = "请求无法解析";

// JSON text with every \u escape of a lone UTF-16 surrogate (a string cut in
// the middle of an emoji) turned into \ufffd; pairs and other text unchanged.
std::string replace_lone_surrogate_escapes(std::string_view json);

// The request as JSON, lone surrogates and stray bytes read as U+FFFD; a
// discarded value when the text is still not JSON.
Json parse_bridge_message(std::string_view text);

}  // namespace kittora
