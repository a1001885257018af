#include "platform/linux/evdev/keyboard_layout.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace kittora {
namespace {

// The codes the X11 source gives for the same keys under the same layouts
// (letters by their symbol, everything else by position; see the XInput2
// source's table test).
struct LayoutCase {
  const char* layout;
  const char* variant;
  uint32_t key;
  uint32_t vk;
};

class KeyMapperLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(KeyMapperLayouts, KeysGetTheX11SourcesCode) {
  const LayoutCase& c = GetParam();
  Result<std::unique_ptr<KeyMapper>> mapper = KeyMapper::create({c.layout, c.variant, "", ""});
  ASSERT_TRUE(mapper.ok()) << mapper.error();
  EXPECT_EQ(mapper.value()->key_event(c.key, 1), c.vk)
      << c.layout << "(" << c.variant << ") key " << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyMapperLayouts,
    ::testing::Values(
        LayoutCase{"us", "", KEY_Q, 'Q'}, LayoutCase{"us", "", KEY_A, 'A'}, LayoutCase{"us", "", KEY_Y, 'Y'},
        LayoutCase{"us", "", KEY_1, '1'}, LayoutCase{"us", "", KEY_SEMICOLON, 0xBA},
        LayoutCase{"us", "", KEY_MINUS, 0xBD}, LayoutCase{"us", "", KEY_LEFTSHIFT, 0xA0},
        LayoutCase{"us", "", KEY_RIGHTALT, 0xA5}, LayoutCase{"us", "", KEY_F5, 0x74},
        LayoutCase{"us", "", KEY_KP5, 0x0C},  // Num Lock off: Clear
        // German: Y and Z swap, umlauts keep the US positions' codes.
        LayoutCase{"de", "", KEY_Y, 'Z'}, LayoutCase{"de", "", KEY_Z, 'Y'},
        LayoutCase{"de", "", KEY_SEMICOLON, 0xBA}, LayoutCase{"de", "", KEY_MINUS, 0xBD},
        LayoutCase{"de", "", KEY_LEFTBRACE, 0xDB}, LayoutCase{"de", "", KEY_102ND, 0xE2},
        // French AZERTY: letters move, the digit row and M's comma keep positions.
        LayoutCase{"fr", "", KEY_Q, 'A'}, LayoutCase{"fr", "", KEY_A, 'Q'}, LayoutCase{"fr", "", KEY_W, 'Z'},
        LayoutCase{"fr", "", KEY_Z, 'W'}, LayoutCase{"fr", "", KEY_SEMICOLON, 'M'},
        LayoutCase{"fr", "", KEY_M, 0xBC}, LayoutCase{"fr", "", KEY_1, '1'}, LayoutCase{"fr", "", KEY_2, '2'},
        // Dvorak: punctuation on letter positions is punctuation.
        LayoutCase{"us", "dvorak", KEY_Q, 0xDE}, LayoutCase{"us", "dvorak", KEY_W, 0xBC},
        LayoutCase{"us", "dvorak", KEY_E, 0xBE}, LayoutCase{"us", "dvorak", KEY_S, 'O'},
        LayoutCase{"us", "dvorak", KEY_SEMICOLON, 'S'}, LayoutCase{"us", "dvorak", KEY_Z, 0xBA},
        LayoutCase{"us", "dvorak", KEY_MINUS, 0xBD},
        // Russian: Cyrillic letters count as the Latin letter of their position.
        LayoutCase{"ru", "", KEY_A, 'A'}, LayoutCase{"ru", "", KEY_Q, 'Q'}, LayoutCase{"ru", "", KEY_M, 'M'},
        LayoutCase{"ru", "", KEY_SEMICOLON, 0xBA}, LayoutCase{"ru", "", KEY_GRAVE, 0xC0},
        LayoutCase{"ru", "", KEY_SLASH, 0xBF}, LayoutCase{"ru", "", KEY_1, '1'}));

TEST(KeyMapper, FollowsTheActiveGroupAndNumLockAsKeysGoDown) {
  Result<std::unique_ptr<KeyMapper>> created = KeyMapper::create({"us,de", "", "grp:alt_shift_toggle", ""});
  ASSERT_TRUE(created.ok()) << created.error();
  KeyMapper& keys = *created.value();
  EXPECT_EQ(keys.key_event(KEY_Y, 1), uint32_t{'Y'});
  keys.key_event(KEY_Y, 0);
  // Alt+Shift moves to the second layout.
  EXPECT_EQ(keys.key_event(KEY_LEFTALT, 1), 0xA4u);
  EXPECT_EQ(keys.key_event(KEY_LEFTSHIFT, 1), 0xA0u);
  keys.key_event(KEY_LEFTSHIFT, 0);
  keys.key_event(KEY_LEFTALT, 0);
  EXPECT_EQ(keys.key_event(KEY_Y, 1), uint32_t{'Z'});
  keys.key_event(KEY_Y, 0);

  EXPECT_FALSE(keys.num_lock());
  EXPECT_EQ(keys.key_event(KEY_KP1, 1), 0x23u);  // End
  keys.key_event(KEY_KP1, 0);
  EXPECT_EQ(keys.key_event(KEY_NUMLOCK, 1), 0x90u);
  keys.key_event(KEY_NUMLOCK, 0);
  EXPECT_TRUE(keys.num_lock());
  EXPECT_EQ(keys.key_event(KEY_KP1, 1), 0x61u);
  keys.key_event(KEY_KP1, 0);
  keys.set_num_lock(false);
  EXPECT_EQ(keys.key_event(KEY_KP1, 2), 0x23u);  // a repeat maps like a press
  // Codes past what an X client can see are not counted, as on X11.
  EXPECT_EQ(keys.key_event(KEY_MACRO1, 1), 0u);
}

TEST(KeyMapper, TakesTheLayoutTheDesktopSwitchedTo) {
  Result<std::unique_ptr<KeyMapper>> created = KeyMapper::create({"us,fr", "", "", ""});
  ASSERT_TRUE(created.ok()) << created.error();
  KeyMapper& keys = *created.value();
  struct Case {
    uint32_t group;
    uint32_t key_q;  // what the key labelled Q on a US board counts as
  } cases[] = {{1, 'A'}, {0, 'Q'}, {3, 'A'} /* wraps to the second of two */, {2, 'Q'}};
  for (const Case& c : cases) {
    keys.set_group(c.group);
    EXPECT_EQ(keys.key_event(KEY_Q, 1), c.key_q) << c.group;
    keys.key_event(KEY_Q, 0);
  }
}

TEST(KeyMapper, AnUnknownLayoutIsRefusedWithItsName) {
  Result<std::unique_ptr<KeyMapper>> created = KeyMapper::create({"xx", "", "", ""});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "无法识别的键盘布局：xx");
}

TEST(KeyboardLayoutSources, SystemKdeAndGnomeSettingsAreRead) {
  EXPECT_EQ(parse_default_keyboard("# KEYBOARD CONFIGURATION FILE\n"
                                   "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT=\"nodeadkeys\"\n"
                                   "XKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n"),
            (XkbNames{"de", "nodeadkeys", "", "pc105"}));
  EXPECT_EQ(parse_default_keyboard("XKBLAYOUT=fr\n"), (XkbNames{"fr", "", "", ""}));

  const char* kde = "[Layout]\nDisplayNames=,\nLayoutList=us,ru\nModel=pc104\n"
                    "Options=grp:alt_shift_toggle\nUse=true\nVariantList=,phonetic\n";
  EXPECT_EQ(parse_kxkbrc(kde), (XkbNames{"us,ru", ",phonetic", "grp:alt_shift_toggle", "pc104"}));
  EXPECT_TRUE(parse_kxkbrc("[Layout]\nLayoutList=us,ru\nUse=false\n").empty());
  EXPECT_EQ(parse_kxkbrc("[Other]\nLayoutList=de\n[Layout]\nUse=true\nLayoutList=fr\nVariantList=,\n"),
            (XkbNames{"fr", "", "", ""}));

  EXPECT_EQ(names_from_gnome_sources({"us", "de+nodeadkeys"}), (XkbNames{"us,de", ",nodeadkeys", "", ""}));
  EXPECT_EQ(names_from_gnome_sources({"fr"}), (XkbNames{"fr", "", "", ""}));
  EXPECT_TRUE(names_from_gnome_sources({}).empty());
}

TEST(KeyboardLayoutSources, TheUsersChoiceThenTheSessionThenTheSystem) {
  const XkbNames mine{"us", "dvorak", "", ""}, session{"de", "", "", ""}, system{"fr", "", "", ""};
  EXPECT_EQ(resolve_layout({mine, session, system}), mine);
  EXPECT_EQ(resolve_layout({{}, session, system}), session);
  EXPECT_EQ(resolve_layout({{}, {}, system}), system);
  EXPECT_TRUE(resolve_layout({}).empty());  // libxkbcommon's default (us) then applies
}

TEST(KeyboardLayoutOverride, ParsesAndFormatsLayoutNames) {
  struct Case {
    const char* text;
    XkbNames names;
    const char* formatted;
  } cases[] = {
      {"de", {"de", "", "", ""}, "de"},
      {"  us(dvorak) ", {"us", "dvorak", "", ""}, "us(dvorak)"},
      {"us,ru(phonetic)", {"us,ru", ",phonetic", "", ""}, "us,ru(phonetic)"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    Result<XkbNames> parsed = parse_layout_override(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.value(), c.names) << c.text;
    EXPECT_EQ(format_layout(parsed.value()), c.formatted);
  }
  for (const char* bad : {"us;rm -rf", "../evil", "us(", "us()", "a,b,c,d,e", "de(nodead keys)", ","}) {
    Result<XkbNames> parsed = parse_layout_override(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), "键盘布局格式无效，请填写如 us、de、us(dvorak) 或 us,ru 的布局名");
  }
}

}  // namespace
}  // namespace kittora
