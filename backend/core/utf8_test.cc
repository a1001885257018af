#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kittora {
namespace {

// One trim for clipboard text, pack ids, avatar names and settings values:
// White_Space at the ends goes, an ill-formed sequence is kept where it is
// and stops the trimming, also behind non-ASCII white space.
TEST(TrimUnicode, StripsWhiteSpaceAndKeepsIllFormedBytes) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"\t\n\r\v\f hi there \u00a0\u2003\u3000\u2029", "hi there"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not White_Space
      {" \u3000 ", ""},
      {"", ""},
      {"中文 ", "中文"},
      {"\u0085next line\u1680", "next line"},
      // Ill-formed input: the bytes stay, the white space around them goes.
      {"\u3000\xFFname\u3000", "\xFFname"},
      {"\u00a0name\xC3", "name\xC3"},                    // a truncated sequence at the end
      {" \xE3\x80 ", "\xE3\x80"},                        // U+3000 cut short is no space
      {"\xED\xA0\x80 x", "\xED\xA0\x80 x"},               // a surrogate
      {"\xC0\xA0", "\xC0\xA0"},                          // an overlong space
      {"\x80\u3000", "\x80"},                           // a stray continuation byte
      {"a\0 "sv, "a\0"sv},                               // NUL is no white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8Decode, AcceptsExactlyTheWellFormedSequences) {
  struct Case {
    std::string_view text;
    bool well_formed;
  };
  const Case cases[] = {
      {"plain", true},       {"中文😀", true},      {"\xC2\x80", true},  {"\xF4\x8F\xBF\xBF", true},
      {"\xC1\xBF", false},   {"\xE0\x9F\xBF", false}, {"\xED\xA0\x80", false},  // overlong, overlong, surrogate
      {"\xF4\x90\x80\x80", false}, {"\xF5\x80", false}, {"\xE4\xB8", false},  // past U+10FFFF, truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(is_well_formed_utf8(c.text), c.well_formed);
    const auto decoded = utf8_decode(c.text);
    ASSERT_EQ(decoded.has_value(), c.well_formed);
    if (decoded) EXPECT_EQ(utf8_encode(*decoded), c.text);
  }
}

TEST(SanitizeUtf8, ReplacesIllFormedSequencesAndInnerNuls) {
  EXPECT_EQ(sanitize_utf8("ok\xC3\xA9"), "ok\u00e9");
  EXPECT_EQ(sanitize_utf8("a\xFF"
                          "b"),
            "a\uFFFDb");
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a UTF-16 surrogate
  EXPECT_EQ(sanitize_utf8("\xE4\xB8"), "\uFFFD");                  // truncated: one maximal subpart
  struct Case {
    std::string_view sent;
    std::string_view kept;
  };
  using namespace std::string_view_literals;
  const Case nuls[] = {
      {"before\0after"sv, "before\uFFFDafter"},  // the text after a NUL stays
      {"text\0"sv, "text"},                        // a C string's terminator
      {"text\0\0\0"sv, "text"},
      {"\0lead"sv, "\uFFFDlead"},
      {"a\0\0b\0"sv, "a\uFFFD\uFFFDb"},
      {"\0"sv, ""},
      {"\xFF\0z"sv, "\uFFFD\uFFFDz"},
  };
  for (const Case& c : nuls) {
    EXPECT_EQ(sanitize_utf8(c.sent), c.kept) << testing::PrintToString(std::string(c.sent));
  }
}

TEST(Utf8Prefix, CountsScalarValuesNotBytes) {
  const CharPrefix p = utf8_prefix("中文ab😀", 4);
  EXPECT_EQ(p.text, "中文ab");
  EXPECT_EQ(p.chars, 4u);
  EXPECT_EQ(utf8_prefix("😀😀", 10).chars, 2u);
}

}  // namespace
}  // namespace kittora
