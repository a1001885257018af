#include "platform/linux/key_codes.h"

#include <X11/keysym.h>

#include <array>

namespace kittora {
namespace {

// Windows virtual-key codes of the keys whose code does not depend on the
// layout, by Linux evdev code (linux/input-event-codes.h). Letters here are
// the fallback for layouts whose letter keys carry no Latin letter.
constexpr std::array<uint8_t, 256> kVkByEvdev = [] {
  std::array<uint8_t, 256> t{};
  t[1] = 0x1B;                                     // Esc
  for (int i = 0; i < 9; ++i) t[2 + i] = '1' + i;  // 1..9
  t[11] = '0';
  t[12] = 0xBD, t[13] = 0xBB, t[14] = 0x08, t[15] = 0x09;  // - = Backspace Tab
  const char* row1 = "QWERTYUIOP";
  for (int i = 0; i < 10; ++i) t[16 + i] = row1[i];
  t[26] = 0xDB, t[27] = 0xDD, t[28] = 0x0D, t[29] = 0xA2;  // [ ] Enter LCtrl
  const char* row2 = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) t[30 + i] = row2[i];
  t[39] = 0xBA, t[40] = 0xDE, t[41] = 0xC0, t[42] = 0xA0, t[43] = 0xDC;  // ; ' ` LShift backslash
  const char* row3 = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) t[44 + i] = row3[i];
  t[51] = 0xBC, t[52] = 0xBE, t[53] = 0xBF, t[54] = 0xA1;  // , . / RShift
  t[55] = 0x6A, t[56] = 0xA4, t[57] = 0x20, t[58] = 0x14;  // KP* LAlt Space CapsLock
  for (int i = 0; i < 10; ++i) t[59 + i] = 0x70 + i;       // F1..F10
  t[69] = 0x90, t[70] = 0x91;                              // NumLock ScrollLock
  t[74] = 0x6D, t[78] = 0x6B;                              // KP- KP+
  t[86] = 0xE2, t[87] = 0x7A, t[88] = 0x7B;                // <> F11 F12
  t[96] = 0x0D, t[97] = 0xA3, t[98] = 0x6F;                   // KPEnter RCtrl KP/
  t[99] = 0x2C, t[100] = 0xA5;                                 // SysRq RAlt
  t[102] = 0x24, t[103] = 0x26, t[104] = 0x21, t[105] = 0x25;  // Home Up PgUp Left
  t[106] = 0x27, t[107] = 0x23, t[108] = 0x28, t[109] = 0x22;  // Right End Down PgDn
  t[110] = 0x2D, t[111] = 0x2E;                                // Insert Delete
  t[113] = 0xAD, t[114] = 0xAE, t[115] = 0xAF, t[119] = 0x13;  // Mute Vol- Vol+ Pause
  t[122] = 0x15, t[123] = 0x19;                                // Hangul Hanja
  t[125] = 0x5B, t[126] = 0x5C, t[127] = 0x5D;                 // LMeta RMeta Menu
  t[163] = 0xB0, t[164] = 0xB3, t[165] = 0xB1, t[166] = 0xB2;  // media keys
  t[128] = 0xB2, t[200] = 0xB3, t[201] = 0xB3, t[207] = 0xB3;  // Stop Play Pause PlayCD
  t[158] = 0xA6, t[159] = 0xA7, t[173] = 0xA8, t[136] = 0xA9;  // browser Back Forward Refresh Stop
  t[217] = 0xAA, t[156] = 0xAB, t[172] = 0xAC, t[142] = 0x5F;  // Search Favourites Home Sleep
  t[155] = 0xB4, t[226] = 0xB5, t[148] = 0xB6, t[140] = 0xB7;  // Mail Media Launch1 Calculator
  t[120] = 0x5D, t[138] = 0x2F, t[210] = 0x2A, t[121] = 0x6E;  // Scale(menu) Help Print KP-comma
  for (int i = 0; i < 12; ++i) t[183 + i] = 0x7C + i;          // F13..F24
  return t;
}();

// Keypad 7 8 9 _ 4 5 6 _ 1 2 3 0 . (evdev 71..83), with Num Lock on and off.
constexpr uint8_t kKeypadOn[13] = {0x67, 0x68, 0x69, 0,    0x64, 0x65, 0x66,
                                   0,    0x61, 0x62, 0x63, 0x60, 0x6E};
constexpr uint8_t kKeypadOff[13] = {0x24, 0x26, 0x21, 0,    0x25, 0x0C, 0x27,
                                    0,    0x23, 0x28, 0x22, 0x2D, 0x2E};

// Keysyms of scripts other than Latin: a letter key carrying one of these is
// counted by its position, as the Latin letter printed beside it.
bool is_non_latin_script(unsigned long sym) {
  if (sym >= 0x4A1 && sym <= 0xEFF) return true;  // Kana, Arabic, Cyrillic, Greek, Hebrew, Thai, Hangul...
  if (sym >= 0x1000000) {
    const unsigned long u = sym - 0x1000000;
    return u >= 0x370 && !(u >= 0x1E00 && u <= 0x1EFF);  // past Latin Extended, Latin Extended Additional kept
  }
  return false;
}

// The code a punctuation mark has in the US position where it lives.
uint32_t vk_for_punctuation(unsigned long sym) {
  switch (sym) {
    case XK_semicolon: case XK_colon: return 0xBA;
    case XK_equal: case XK_plus: return 0xBB;
    case XK_comma: case XK_less: return 0xBC;
    case XK_minus: case XK_underscore: return 0xBD;
    case XK_period: case XK_greater: return 0xBE;
    case XK_slash: case XK_question: return 0xBF;
    case XK_grave: case XK_asciitilde: return 0xC0;
    case XK_bracketleft: case XK_braceleft: return 0xDB;
    case XK_backslash: case XK_bar: return 0xDC;
    case XK_bracketright: case XK_braceright: return 0xDD;
    case XK_apostrophe: case XK_quotedbl: return 0xDE;
    default: return 0xDF;  // any other mark: the remaining OEM code
  }
}

}  // namespace

uint32_t vk_for_key(uint32_t evdev_code, unsigned long level0_keysym, bool num_lock) {
  if (level0_keysym >= XK_a && level0_keysym <= XK_z) {
    return static_cast<uint32_t>('A' + (level0_keysym - XK_a));
  }
  if (level0_keysym >= XK_A && level0_keysym <= XK_Z) {
    return static_cast<uint32_t>('A' + (level0_keysym - XK_A));
  }
  if (evdev_code >= 71 && evdev_code <= 83) {
    const uint8_t vk = (num_lock ? kKeypadOn : kKeypadOff)[evdev_code - 71];
    if (vk != 0) return vk;
  }
  const uint32_t by_position = evdev_code < kVkByEvdev.size() ? kVkByEvdev[evdev_code] : 0;
  // A letter position that carries no letter here (French ",", Dvorak "'"):
  // the position's letter only stands in for keys of another script.
  const bool letter_position = by_position >= 'A' && by_position <= 'Z';
  if (letter_position && level0_keysym != 0 /* NoSymbol */ && !is_non_latin_script(level0_keysym)) {
    return vk_for_punctuation(level0_keysym);
  }
  // Keys with no code of their own count as Windows counts such keys: 0xFF.
  return by_position != 0 ? by_position : 0xFF;
}

}  // namespace kittora
