#include "clipboard_watch/classify_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kittora {
namespace {

struct ClassifyCase {
  std::string text;
  std::string expected;
};

// Short, stable names in test listings; the text itself shows on failure.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.expected; }

class ClassifyText : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyText, Decides) {
  EXPECT_EQ(classify_text(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyText,
    testing::Values(
        // Link prefixes win whatever follows, on a single line.
        ClassifyCase{"https://example.org/a b c", "link"}, ClassifyCase{"HTTP://X", "link"},
        ClassifyCase{"www.example", "link"}, ClassifyCase{"ftp://host", "link"},
        ClassifyCase{"  https://kittora.io  \t", "link"},
        ClassifyCase{"https://a.com\nsecond line", "text"},
        // Host-like texts without spaces.
        ClassifyCase{"kittora.com", "link"}, ClassifyCase{"Kittora.CN", "link"},
        ClassifyCase{"example.org/path", "link"}, ClassifyCase{"example.org", "text"},
        ClassifyCase{"docs.rs.io/x", "link"}, ClassifyCase{"kittora.com is great", "text"},
        ClassifyCase{std::string(256, 'a') + ".com", "text"},  // 260 bytes
        ClassifyCase{std::string(255, 'a') + ".com", "link"},  // 259 bytes
        ClassifyCase{std::string(256, 'a') + ".com/", "text"},
        // E-mail-like: the link rule is tested first.
        ClassifyCase{"me@kittora.com", "link"}, ClassifyCase{"me@kittora.org", "number"},
        ClassifyCase{"me@localhost", "text"}, ClassifyCase{"a@b@c.d", "text"},
        ClassifyCase{"a@b.c@d", "number"},
        // Numbers.
        ClassifyCase{"+86 138-0000-0000", "number"}, ClassifyCase{"3.14", "number"},
        ClassifyCase{"12:30", "number"}, ClassifyCase{"+ - . :", "text"},
        ClassifyCase{std::string(64, '1'), "number"}, ClassifyCase{std::string(65, '1'), "text"},
        ClassifyCase{"1\n2", "text"}, ClassifyCase{"１２３", "text"},
        // Colour codes.
        ClassifyCase{"#fff", "number"}, ClassifyCase{"#A1B2C3", "number"},
        ClassifyCase{"#a1b2c3d4", "number"}, ClassifyCase{"#abcde", "text"},
        ClassifyCase{"#abcdeg", "text"},
        // Code.
        ClassifyCase{"let me know", "code"}, ClassifyCase{"[1,2]", "code"},
        ClassifyCase{"{\"a\": 1}", "code"}, ClassifyCase{"if (x) {\n  y();\n}", "code"},
        ClassifyCase{"{ not closed", "text"}, ClassifyCase{"a => b", "code"},
        ClassifyCase{"select * from t", "text"}, ClassifyCase{"SELECT * FROM t", "code"},
        ClassifyCase{"std::vector", "code"}, ClassifyCase{"#!/bin/sh", "code"},
        ClassifyCase{"letter", "text"},
        // Plain text and the empty input.
        ClassifyCase{"你好，世界", "text"}, ClassifyCase{"", "text"},
        ClassifyCase{" \u3000 ", "text"}),
    [](const testing::TestParamInfo<ClassifyCase>& info) {
      return "case" + std::to_string(info.index) + "_" + info.param.expected;
    });

TEST(Fnv1aHex, KnownValues) {
  EXPECT_EQ(fnv1a_hex("abc"), "e71fa2190541574b_3");
  EXPECT_EQ(fnv1a_hex(""), "cbf29ce484222325_0");
  EXPECT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c_1");  // zero-padded to 16 digits
  EXPECT_EQ(fnv1a_hex(std::string("\0\xff", 2)).substr(17), "2");
}

}  // namespace
}  // namespace kittora
