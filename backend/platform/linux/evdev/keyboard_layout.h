#pragma once
// The user's keyboard layout as XKB names, and the key map built from it, for
// input read from the kernel's devices: there the keys arrive as positions
// only, and the layout the compositor applies is not ours to ask for.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kittora {

// XKB rule names; empty fields take libxkbcommon's defaults.
struct XkbNames {
  std::string layout;   // "us", "de", "us,ru"
  std::string variant;  // "", "dvorak", ",phonetic"
  std::string options;  // "grp:alt_shift_toggle"
  std::string model;    // "pc105"
  bool empty() const { return layout.empty(); }
  bool operator==(const XkbNames&) const = default;
};

// /etc/default/keyboard (XKBLAYOUT="de" ...), the system's default layout.
XkbNames parse_default_keyboard(std::string_view text);
// KDE's kxkbrc: LayoutList, VariantList and Options of [Layout] when Use=true.
XkbNames parse_kxkbrc(std::string_view text);
// GNOME's input sources, e.g. {"us", "de+nodeadkeys"} (xkb sources only).
XkbNames names_from_gnome_sources(const std::vector<std::string>& xkb_sources);
// The user's override: "de", "us(dvorak)", "us,ru(phonetic)". Empty text is
// no override. Fails on anything else with the page's error text.
Result<XkbNames> parse_layout_override(std::string_view text);
// The inverse of parse_layout_override: "us(dvorak),ru".
std::string format_layout(const XkbNames& names);

// Where the layout comes from, first match wins.
struct LayoutSources {
  XkbNames override_names;  // the user's setting
  XkbNames session;         // the desktop session's settings (GNOME, KDE)
  XkbNames system;          // /etc/default/keyboard
};
XkbNames resolve_layout(const LayoutSources& sources);

// Reads the session's and the system's settings of this machine.
XkbNames read_session_layout();
XkbNames read_system_layout(const char* path = "/etc/default/keyboard");

// Maps kernel key codes to virtual-key codes through a compiled key map,
// following the active group and Num Lock as keys go down and up, as the X
// server's keyboard state would. One instance per seat: every keyboard feeds
// the same state. Thread: the one that reads the devices.
class KeyMapper {
 public:
  // Fails with the page's error text when the names do not compile.
  static Result<std::unique_ptr<KeyMapper>> create(const XkbNames& names);
  ~KeyMapper();

  // The code of the key in the state before this event, then the event's
  // effect on the state: value 1 press, 0 release, 2 repeat. 0: not counted.
  uint32_t key_event(uint32_t evdev_code, int32_t value);
  void set_num_lock(bool on);
  bool num_lock() const;
  // Makes `group` (an index into the layout list) the locked layout, as the
  // desktop switched it; past the last layout it wraps, as XKB does.
  void set_group(uint32_t group);

 private:
  KeyMapper(xkb_context* ctx, xkb_keymap* keymap, xkb_state* state);
  xkb_context* ctx_;
  xkb_keymap* keymap_;
  xkb_state* state_;
};

}  // namespace kittora
