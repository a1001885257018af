#include "input_hook/key_table.h"

#include <array>
#include <cstdio>

namespace kittora {
namespace {

struct Row {
  uint32_t vk;
  const char* code;   // nullptr: default "VK_xx"
  const char* label;  // nullptr: default "Kxx"
  const char* hand;
  uint32_t zone;
  const char* web;
};

constexpr Row kRows[] = {
    {0x08, "BACKSPACE", "Bksp", "right", 3, "Backspace"},
    {0x09, "TAB", "Tab", "left", 0, "Tab"},
    {0x0D, "ENTER", "Enter", "right", 3, "Enter"},
    {0x10, "LSHIFT", "Shift", "left", 0, "ShiftLeft"},
    {0xA0, "LSHIFT", "Shift", "left", 0, "ShiftLeft"},
    {0xA1, "RSHIFT", "Shift", "right", 3, "ShiftRight"},
    {0x11, "LCTRL", "Ctrl", "left", 0, "ControlLeft"},
    {0xA2, "LCTRL", "Ctrl", "left", 0, "ControlLeft"},
    {0xA3, "RCTRL", "Ctrl", "right", 3, "ControlRight"},
    {0x12, "LALT", "Alt", "left", 1, "AltLeft"},
    {0xA4, "LALT", "Alt", "left", 1, "AltLeft"},
    {0xA5, "RALT", "Alt", "right", 2, "AltRight"},
    {0x14, "CAPS", "Caps", "left", 0, "CapsLock"},
    {0x1B, "ESC", "Esc", "left", 0, "Escape"},
    {0x20, "SPACE", "Space", "left", 1, "Space"},
    {0x21, nullptr, nullptr, "right", 2, "PageUp"},
    {0x22, nullptr, nullptr, "right", 2, "PageDown"},
    {0x23, nullptr, nullptr, "right", 2, "End"},
    {0x24, nullptr, nullptr, "right", 2, "Home"},
    {0x25, "LEFT", "←", "right", 3, "ArrowLeft"},
    {0x26, "UP", "↑", "right", 3, "ArrowUp"},
    {0x27, "RIGHT", "→", "right", 3, "ArrowRight"},
    {0x28, "DOWN", "↓", "right", 3, "ArrowDown"},
    {0x2D, nullptr, nullptr, "right", 2, "Insert"},
    {0x2E, "DEL", "Del", "right", 3, "Delete"},
    {0x5B, "WIN", "Win", "left", 0, "MetaLeft"},
    {0x5C, "WIN", "Win", "left", 0, "MetaRight"},
    {0xBA, "SEMICOLON", ";", "right", 3, "Semicolon"},
    {0xBB, "EQUAL", "=", "right", 3, "Equal"},
    {0xBC, "COMMA", ",", "right", 2, "Comma"},
    {0xBD, "MINUS", "-", "right", 3, "Minus"},
    {0xBE, "PERIOD", ".", "right", 2, "Period"},
    {0xBF, "SLASH", "/", "right", 3, "Slash"},
    {0xC0, "GRAVE", "`", "left", 0, "Backquote"},
    {0xDB, "LBRACKET", "[", "right", 3, "BracketLeft"},
    {0xDC, "BACKSLASH", "\\", "right", 3, "Backslash"},
    {0xDD, "RBRACKET", "]", "right", 3, "BracketRight"},
    {0xDE, "QUOTE", "'", "right", 3, "Quote"},
};

const Row* find_row(uint32_t vk) {
  for (const Row& r : kRows)
    if (r.vk == vk) return &r;
  return nullptr;
}

// Hand and zone of the letters A..Z.
constexpr std::array<std::pair<bool, uint32_t>, 26> kLetters = {{
    {true, 0},  {true, 1},  {true, 1},  {true, 1},  {true, 1},  {true, 1},  {true, 1},  // A-G
    {false, 2}, {false, 2}, {false, 2}, {false, 2}, {false, 3}, {false, 2}, {false, 2},  // H-N
    {false, 3}, {false, 3}, {true, 0},  {true, 1},  {true, 0},  {true, 1},  {false, 2},  // O-U
    {true, 1},  {true, 0},  {true, 0},  {false, 2}, {true, 0},                           // V-Z
}};

std::string hex2(uint32_t vk) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X", vk);
  return buf;
}

// Web codes for the generated rows, indexed by their offset.
constexpr const char* kDigitWeb[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                     "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
constexpr const char* kLetterWeb[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG",
                                      "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN",
                                      "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU",
                                      "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
constexpr const char* kFnWeb[] = {"F1", "F2", "F3", "F4", "F5",  "F6",
                                  "F7", "F8", "F9", "F10", "F11", "F12"};

}  // namespace

KeyInfo describe_key(uint32_t vk) {
  if (vk >= 0x30 && vk <= 0x39) {
    const uint32_t digit = vk - 0x30;
    const std::string d(1, static_cast<char>('0' + digit));
    // 1-3 left zone 0; 4-5 left zone 1; 6-8 right zone 2; 9, 0 right zone 3.
    if (digit >= 1 && digit <= 3) return {"D" + d, d, "left", 0};
    if (digit == 4 || digit == 5) return {"D" + d, d, "left", 1};
    if (digit >= 6 && digit <= 8) return {"D" + d, d, "right", 2};
    return {"D" + d, d, "right", 3};
  }
  if (vk >= 0x41 && vk <= 0x5A) {
    const std::string letter(1, static_cast<char>(vk));
    const auto [left, zone] = kLetters[vk - 0x41];
    return {letter, letter, left ? "left" : "right", zone};
  }
  if (vk >= 0x70 && vk <= 0x7B) {
    const uint32_t n = vk - 0x6F;
    const std::string name = "F" + std::to_string(n);
    return {name, name, n <= 6 ? "left" : "right", (n - 1) / 3};
  }
  if (const Row* r = find_row(vk)) {
    return {r->code ? r->code : "VK_" + hex2(vk), r->label ? r->label : "K" + hex2(vk), r->hand,
            r->zone};
  }
  return {"VK_" + hex2(vk), "K" + hex2(vk), "right", 2};
}

const char* vk_to_web_code(uint32_t vk) {
  if (vk >= 0x30 && vk <= 0x39) return kDigitWeb[vk - 0x30];
  if (vk >= 0x41 && vk <= 0x5A) return kLetterWeb[vk - 0x41];
  if (vk >= 0x70 && vk <= 0x7B) return kFnWeb[vk - 0x70];
  const Row* r = find_row(vk);
  return r ? r->web : nullptr;
}

}  // namespace kittora
