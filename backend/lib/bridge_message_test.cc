#include "lib/bridge_message.h"

#include <gtest/gtest.h>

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
    Json doc = parse_bridge_message(c.sent);
    ASSERT_FALSE(doc.is_discarded()) << c.sent;
    EXPECT_EQ(doc["t"], c.text) << c.sent;
  }
  EXPECT_TRUE(parse_bridge_message(R"({"id":1,"cmd":)").is_discarded());
}

}  // namespace
}  // namespace kittora
