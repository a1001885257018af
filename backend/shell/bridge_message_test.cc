#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kittora {
namespace {

TEST(BridgeMessage, LoneSurrogatesReadAsReplacementAndEverythingElseAsSent) {
  struct Case {
    const char* sent;
    const char* text;  // the "t" string as read
  };
  const Case cases[] = {
      {R"({"t":"note \ud83d"})", "note \xEF\xBF\xBD"},                    // cut after the high half
      {R"({"t":"\ude00 end"})", "\xEF\xBF\xBD end"},                      // a low half alone
      {R"({"t":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // lone high, then a pair
      {R"({"t":"\uD83D\uDE00"})", "\xF0\x9F\x98\x80"},                    // upper-case pair
      {R"({"t":"\\ud83d"})", "\\ud83d"},                                  // an escaped backslash, not an escape
      {R"({"t":"a\"\u00e9\n"})", "a\"\xC3\xA9\n"},
      {"{\"t\":\"x\xFFy\"}", "x\xEF\xBF\xBDy"},                            // a stray byte
  };
  for (const Case& c : cases) {
    Json doc = parse_bridge_message(c.sent).json;
    ASSERT_FALSE(doc.is_discarded()) << c.sent;
    EXPECT_EQ(doc["t"], c.text) << c.sent;
  }
  EXPECT_TRUE(parse_bridge_message(R"({"id":1,"cmd":)").json.is_discarded());
}

// `levels` arrays inside one another, the innermost holding `inner`.
std::string nested(size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// Levels of arrays and objects in `value`, counted without recursing.
size_t depth_of(const Json& value) {
  size_t deepest = 0;
  std::vector<std::pair<const Json*, size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [v, level] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const Json& child : *v) stack.push_back({&child, level + 1});
  }
  return deepest;
}

TEST(BridgeMessage, NestingIsReadToItsBoundAndNoDeeper) {
  struct Case {
    const char* name;
    std::string sent;
    bool too_deep;
  };
  // The request's object is the first level.
  const Case cases[] = {
      {"at the bound", R"({"id":1,"args":)" + nested(kMaxRequestDepth - 1) + "}", false},
      {"objects at the bound", R"({"id":1,"args":)" + nested(kMaxRequestDepth - 3, R"({"a":{}})") + "}", false},
      {"one past it", R"({"id":1,"args":)" + nested(kMaxRequestDepth) + "}", true},
      {"objects past it", R"({"id":1,"args":)" + nested(kMaxRequestDepth - 2, R"({"a":{}})") + "}", true},
      {"hostile", R"({"id":1,"cmd":"get_settings","args":)" + nested(100'000) + "}", true},
      {"a bare array", nested(100'000), true},
      {"brackets in a string", R"({"id":1,"t":")" + nested(100'000) + R"("})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BridgeMessage read = parse_bridge_message(c.sent);
    EXPECT_EQ(read.too_deep, c.too_deep);
    EXPECT_FALSE(read.json.is_discarded());
    EXPECT_LE(depth_of(read.json), static_cast<size_t>(kMaxRequestDepth));
    if (!c.too_deep) EXPECT_EQ(read.json, Json::parse(c.sent));  // kept whole
    if (c.too_deep && read.json.is_object()) EXPECT_EQ(read.json["id"], 1);  // the id stays to answer
  }
  EXPECT_NE(std::string(kTooDeepRequest).find(std::to_string(kMaxRequestDepth)), std::string::npos);
}

}  // namespace
}  // namespace kittora
