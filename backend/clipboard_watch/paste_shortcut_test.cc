#include "clipboard_watch/paste_shortcut.h"

#include <gtest/gtest.h>

namespace kittora {
namespace {

struct ShortcutCase {
  const char* text;
  std::optional<PasteShortcut> parsed;  // nothing also for a refused text (see ok)
  bool ok;
};

class PasteShortcutText : public testing::TestWithParam<ShortcutCase> {};

TEST_P(PasteShortcutText, ParsesOrRefusesInChinese) {
  const ShortcutCase& c = GetParam();
  auto r = parse_paste_shortcut(c.text);
  ASSERT_EQ(r.ok(), c.ok) << c.text;
  if (!c.ok) {
    EXPECT_NE(r.error().find("快捷键"), std::string::npos) << r.error();
    return;
  }
  EXPECT_EQ(r.value(), c.parsed) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasteShortcutText,
    testing::Values(ShortcutCase{"Ctrl+Shift+V", PasteShortcut{true, true, false, false, "V"}, true},
                    ShortcutCase{"shift + ctrl + v", PasteShortcut{true, true, false, false, "V"}, true},
                    ShortcutCase{"Super+V", PasteShortcut{false, false, false, true, "V"}, true},
                    ShortcutCase{"Alt+insert", PasteShortcut{false, false, true, false, "Insert"}, true},
                    ShortcutCase{"Shift+F9", PasteShortcut{false, true, false, false, "F9"}, true},
                    ShortcutCase{"", std::nullopt, true},  // off
                    ShortcutCase{"Ctrl+", std::nullopt, false},
                    ShortcutCase{"Ctrl+Shift", std::nullopt, false},
                    ShortcutCase{"Hyper+V", std::nullopt, false},
                    ShortcutCase{"Ctrl+VV", std::nullopt, false},
                    ShortcutCase{"V", std::nullopt, false},
                    ShortcutCase{"Shift+V", std::nullopt, false}));

struct KeystrokeCase {
  FrontProgram front;
  PasteKeystroke keys;
};

class PasteKeystrokes : public testing::TestWithParam<KeystrokeCase> {};

TEST_P(PasteKeystrokes, TerminalsGetShiftInsert) {
  EXPECT_EQ(paste_keystroke_for(GetParam().front), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasteKeystrokes,
    testing::Values(KeystrokeCase{{"XTerm", "xterm", "xterm"}, PasteKeystroke::kShiftInsert},
                    KeystrokeCase{{"Gnome-terminal", "gnome-terminal-server", ""}, PasteKeystroke::kShiftInsert},
                    KeystrokeCase{{"URxvt", "urxvt", ""}, PasteKeystroke::kShiftInsert},
                    KeystrokeCase{{"kitty", "kitty", "kitty"}, PasteKeystroke::kShiftInsert},
                    KeystrokeCase{{"firefox", "Navigator", "firefox-esr"}, PasteKeystroke::kCtrlV},
                    KeystrokeCase{{"Gedit", "gedit", "gedit"}, PasteKeystroke::kCtrlV},
                    // A program named like a terminal is not one by its process name alone.
                    KeystrokeCase{{"", "", "xterm"}, PasteKeystroke::kCtrlV},
                    KeystrokeCase{{}, PasteKeystroke::kCtrlV}));

}  // namespace
}  // namespace kittora
