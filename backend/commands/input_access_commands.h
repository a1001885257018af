#pragma once
// Commands of the control centre's input-access notice: which input source
// counts, and the user's consent to reading the input devices directly on a
// Wayland session. The platform implements InputAccessControl.
#include <functional>
#include <string>

#include "commands/command_table.h"
#include "core/json.h"
#include "core/result.h"

namespace kittora {

struct InputAccessStatus {
  std::string session;  // "x11" or "wayland"
  std::string source;   // "xinput2" or "evdev"
  bool granted = false;  // the device access rule is installed
  std::string notice;    // what the user should know; empty on X11
  std::string keyboard_layout;           // the layout keys are mapped with, "us(dvorak)"
  std::string keyboard_layout_override;  // the user's choice; empty: automatic
};
Json input_access_json(const InputAccessStatus& status);

class InputAccessControl {
 public:
  virtual ~InputAccessControl() = default;
  // Thread: main loop.
  virtual InputAccessStatus status() = 0;
  // Thread: main loop. Asks the system to grant (or take back) read access
  // to keyboards and mice; `done` runs once, on the main loop.
  virtual void set_access(bool grant, std::function<void(Status)> done) = 0;
  // Thread: main loop. "" returns to the session's layout.
  virtual Status set_keyboard_layout(const std::string& layout) = 0;
};

// get_input_access {}, set_input_access {grant}, set_keyboard_layout {layout};
// each answers the status record.
void register_input_access_commands(CommandTable& table, InputAccessControl& control);

}  // namespace kittora
