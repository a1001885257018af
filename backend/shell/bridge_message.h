#pragma once
// Reading one bridge request ({id, cmd, args}) as the page or a test sent it.
#include <string>
#include <string_view>

#include "core/json.h"

namespace kittora {

// Answer for a request that carries an id but cannot be read.
inline constexpr const char* kUnreadableRequest = "请求无法解析";

// Deepest nesting of arrays and objects a request is read to, its own object
// being the first level. The deepest command takes four
// ({"args":{"settings":{"messengerQuickPhrases":[…]}}}); copying, comparing
// and writing JSON recurse once per level, and a request nested 50,000 deep
// ran the main thread out of stack. 64 leaves every command room to grow and
// costs a few kilobytes of stack at most.
inline constexpr int kMaxRequestDepth = 64;
// Answer for a request nested deeper than kMaxRequestDepth.
inline constexpr const char* kTooDeepRequest = "请求的嵌套层数过多（最多 64 层），未执行";

// JSON text with every \u escape of a lone UTF-16 surrogate (a string cut in
// the middle of an emoji) turned into \ufffd; pairs and other text unchanged.
std::string replace_lone_surrogate_escapes(std::string_view json);

struct BridgeMessage {
  // The request as JSON, lone surrogates and stray bytes read as U+FFFD; a
  // discarded value when the text is still not JSON.
  Json json;
  // The text nests deeper than kMaxRequestDepth: the deeper levels are left
  // out of `json` (so nothing read from it recurses far) and the request is
  // not to be served, only answered with kTooDeepRequest.
  bool too_deep = false;
};

// Reads one request; the depth is checked while parsing, which itself does
// not recurse, before any recursive work on the value.
BridgeMessage parse_bridge_message(std::string_view text);

}  // namespace kittora
