#include "input_hook/key_table.h"

#include <gtest/gtest.h>

namespace kittora {
namespace {

struct Row {
  uint32_t vk;
  const char* code;
  const char* label;
  const char* hand;
  uint32_t zone;
  const char* web;  // nullptr: no web code
};

class KeyTable : public ::testing::TestWithParam<Row> {};

TEST_P(KeyTable, DescribesAndMapsToWebCode) {
  const Row& r = GetParam();
  KeyInfo k = describe_key(r.vk);
  EXPECT_EQ(k.key_code, r.code);
  EXPECT_EQ(k.label, r.label);
  EXPECT_STREQ(k.hand, r.hand);
  EXPECT_EQ(k.zone, r.zone);
  const char* web = vk_to_web_code(r.vk);
  if (r.web) {
    ASSERT_NE(web, nullptr);
    EXPECT_STREQ(web, r.web);
  } else {
    EXPECT_EQ(web, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyTable,
    ::testing::Values(Row{0x41, "A", "A", "left", 0, "KeyA"}, Row{0x47, "G", "G", "left", 1, "KeyG"},
                      Row{0x4C, "L", "L", "right", 3, "KeyL"}, Row{0x59, "Y", "Y", "right", 2, "KeyY"},
                      Row{0x31, "D1", "1", "left", 0, "Digit1"}, Row{0x35, "D5", "5", "left", 1, "Digit5"},
                      Row{0x38, "D8", "8", "right", 2, "Digit8"}, Row{0x30, "D0", "0", "right", 3, "Digit0"},
                      Row{0x70, "F1", "F1", "left", 0, "F1"}, Row{0x75, "F6", "F6", "left", 1, "F6"},
                      Row{0x76, "F7", "F7", "right", 2, "F7"}, Row{0x7B, "F12", "F12", "right", 3, "F12"},
                      Row{0x10, "LSHIFT", "Shift", "left", 0, "ShiftLeft"},
                      Row{0xA1, "RSHIFT", "Shift", "right", 3, "ShiftRight"},
                      Row{0x21, "VK_21", "K21", "right", 2, "PageUp"},
                      Row{0x5C, "WIN", "Win", "left", 0, "MetaRight"},
                      Row{0xDC, "BACKSLASH", "\\", "right", 3, "Backslash"},
                      Row{0x25, "LEFT", "←", "right", 3, "ArrowLeft"},
                      Row{0x65, "VK_65", "K65", "right", 2, nullptr},  // numpad 5
                      Row{0x07, "VK_07", "K07", "right", 2, nullptr}));

}  // namespace
}  // namespace kittora
