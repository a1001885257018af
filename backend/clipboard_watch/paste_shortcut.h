#pragma once
// The paste picker's shortcut as the settings spell it ("Ctrl+Shift+V"), and
// which keystroke pastes into a given program. Pure: no window system.
#include <optional>
#include <string>
#include <string_view>

#include "clipboard_watch/ignore_rules.h"
#include "core/result.h"

namespace kittora {

struct PasteShortcut {
  bool ctrl = false, shift = false, alt = false, super = false;
  // The key's name: a letter or digit in upper case ("V", "1"), or a named
  // key as X11 keysyms and Windows both know them ("Insert", "F1" … "F12",
  // "Space").
  std::string key;
  bool operator==(const PasteShortcut&) const = default;
};

// Modifiers (Ctrl, Shift, Alt, Super; any order, any case) joined by "+" and
// one key. Nothing for "" (the shortcut is off). A text naming no key, an
// unknown key, or only Shift with a letter (that would take a capital letter
// away from every program) fails with a Chinese sentence.
Result<std::optional<PasteShortcut>> parse_paste_shortcut(std::string_view text);

// How the picker pastes into a program. Terminals take Ctrl+V as a control
// character, so those known by their window class get Shift+Insert, which
// every common X terminal takes as paste of the clipboard or the selection
// we also set.
enum class PasteKeystroke { kCtrlV, kShiftInsert };
PasteKeystroke paste_keystroke_for(const FrontProgram& front);

// The window classes (compared without case) pasted into with Shift+Insert.
inline constexpr const char* kTerminalWindowClasses[] = {
    "xterm",          "uxterm",        "urxvt",          "rxvt",           "gnome-terminal",
    "gnome-terminal-server", "org.gnome.console", "kgx", "konsole",        "xfce4-terminal",
    "mate-terminal",  "lxterminal",    "qterminal",      "terminator",     "tilix",
    "alacritty",      "kitty",         "st",             "st-256color",    "wezterm",
    "org.wezfurlong.wezterm", "foot",  "sakura",         "terminology",    "guake",
    "tilda",          "yakuake",       "cool-retro-term", "eterm",         "aterm",
};

}  // namespace kittora
