#pragma once
// Recorded input devices for tests (there is no /dev/uinput to make real
// ones): a device description and its input_event records, kept as text.
//
//   # comment
//   N: Recorded keyboard                  device name
//   C: EV_KEY KEY_A KEY_B KEY_LEFTSHIFT    capabilities: a type, then its codes
//   L: LED_NUML 1                          initial LED state
//   E: 0.000100 EV_KEY KEY_A 1             one event: seconds, type, code, value
//
// Replayed through the listener as a device: the description stands in for
// what libevdev reads from a real device, and the records are written to the
// descriptor it reads from.
#include <linux/input.h>

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/linux/evdev/evdev_input.h"

namespace kittora::evdev_test {

struct Recording {
  std::string name;
  std::vector<std::pair<unsigned, unsigned>> capabilities;  // type, code
  std::vector<std::pair<unsigned, int>> leds;                // code, value
  std::vector<input_event> events;

  // A fresh description on each call (the listener takes ownership).
  LibevdevPtr describe() const;
};

Result<Recording> parse_recording(const std::string& text);
Result<Recording> load_recording(const std::string& path);
// The file under the tests' data folder (backend/platform/linux/evdev/testdata).
std::string testdata(const std::string& name);

// Records as the kernel would hand them out, ready to write to a pipe.
std::string as_bytes(const std::vector<input_event>& events);

}  // namespace kittora::evdev_test
