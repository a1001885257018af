#include "clipboard_watch/paste_shortcut.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kittora {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Named keys a shortcut may use, in the spelling both platforms map.
constexpr const char* kNamedKeys[] = {"Insert", "Space", "Home", "End", "F1", "F2", "F3", "F4",
                                      "F5",     "F6",    "F7",   "F8",  "F9", "F10", "F11", "F12"};

}  // namespace

Result<std::optional<PasteShortcut>> parse_paste_shortcut(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    std::string part(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    parts.push_back(part);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() == 1 && parts[0].empty()) return std::optional<PasteShortcut>{};
  const std::string invalid = "快捷键“" + std::string(text) + "”无法识别，请写成 Ctrl+Shift+V 这样的形式。";
  PasteShortcut shortcut;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "ctrl" || m == "control") {
      shortcut.ctrl = true;
    } else if (m == "shift") {
      shortcut.shift = true;
    } else if (m == "alt") {
      shortcut.alt = true;
    } else if (m == "super" || m == "win" || m == "meta") {
      shortcut.super = true;
    } else {
      return Error{invalid};
    }
  }
  const std::string& key = parts.back();
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    shortcut.key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
  } else {
    const auto named = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
                                    [&key](const char* n) { return lower(n) == lower(key); });
    if (named == std::end(kNamedKeys)) return Error{invalid};
    shortcut.key = *named;
  }
  const bool plain_key = shortcut.key.size() == 1 || shortcut.key == "Space";
  if (plain_key && !shortcut.ctrl && !shortcut.alt && !shortcut.super) {
    return Error{"快捷键“" + std::string(text) + "”会占用一个普通按键，请至少加上 Ctrl、Alt 或 Super。"};
  }
  return std::optional<PasteShortcut>{shortcut};
}

PasteKeystroke paste_keystroke_for(const FrontProgram& front) {
  const std::string names[] = {lower(front.window_class), lower(front.instance)};
  for (const char* terminal : kTerminalWindowClasses) {
    for (const std::string& name : names) {
      if (!name.empty() && name == terminal) return PasteKeystroke::kShiftInsert;
    }
  }
  return PasteKeystroke::kCtrlV;
}

}  // namespace kittora
