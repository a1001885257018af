#pragma once
// Global keyboard and mouse input from the kernel's input devices (evdev):
// the source on Wayland sessions, where an X client sees only the input that
// goes to X clients. Needs read access to the devices, which the user grants
// through a udev rule (input_access.h); reading never takes input from
// anyone.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "input_hook/event_sink.h"
#include "platform/linux/evdev/keyboard_layout.h"

struct libevdev;

namespace kittora {

struct LibevdevFree {
  void operator()(libevdev* dev) const;
};
using LibevdevPtr = std::unique_ptr<libevdev, LibevdevFree>;

// An open device: the descriptor its input_event records are read from and
// its description (name, capabilities, LED state).
struct OpenedDevice {
  int fd = -1;  // owned: closed by whoever holds the OpenedDevice last
  LibevdevPtr description;
  OpenedDevice() = default;
  OpenedDevice(int f, LibevdevPtr d) : fd(f), description(std::move(d)) {}
  OpenedDevice(OpenedDevice&& o) noexcept : fd(o.fd), description(std::move(o.description)) { o.fd = -1; }
  OpenedDevice& operator=(OpenedDevice&& o) noexcept;
  ~OpenedDevice();
};

// What the listener counts from a device.
struct DeviceRole {
  bool keyboard = false;  // keys below the mouse buttons
  bool pointer = false;   // relative motion, a wheel or a left button (touchpads: clicks only)
  bool counted() const { return keyboard || pointer; }
};
DeviceRole device_role(const libevdev* description);

// Where devices come from and go: udev on a real system, a folder in tests.
// Thread: the listener's.
class DeviceWatcher {
 public:
  struct Device {
    std::string node;            // e.g. /dev/input/event3
    double motion_scale = 1.0;   // screen pixels per unit of relative motion
  };
  enum class Kind {
    kAdded,
    kChanged,  // the access rules were applied again: who may read it may differ
    kRemoved,
  };
  struct Change {
    Kind kind = Kind::kAdded;
    Device device;
  };
  virtual ~DeviceWatcher() = default;
  // Readable when changes() has something.
  virtual int fd() const = 0;
  virtual std::vector<Device> present() = 0;
  virtual std::vector<Change> changes() = 0;
};

// Whether this program's login session is the seat's active one. While
// another session is (a user switch), the devices' input is someone else's.
// Thread: the listener's.
class SessionWatcher {
 public:
  virtual ~SessionWatcher() = default;
  // Readable when the answer may have changed.
  virtual int fd() const = 0;
  // The answer now; also takes what made fd() readable.
  virtual bool active() = 0;
};

// logind's record (sd-login) of the session this process runs in, else of
// $XDG_SESSION_ID, else of the user's graphical session. Fails when logind
// knows none of them.
Result<std::unique_ptr<SessionWatcher>> make_logind_session_watcher();

// The desktop's keyboard settings: how held keys repeat and which of the
// layouts is active. The compositor keeps them; XWayland mirrors them.
struct DesktopKeyboard {
  bool repeat = true;
  std::chrono::milliseconds repeat_delay{600};
  std::chrono::milliseconds repeat_interval{40};
  uint32_t group = 0;  // the active layout, an index into the layout list
  bool operator==(const DesktopKeyboard&) const = default;
};

// Thread: the listener's.
class DesktopKeyboardWatcher {
 public:
  virtual ~DesktopKeyboardWatcher() = default;
  // Readable when the settings may have changed.
  virtual int fd() const = 0;
  // The settings now; also takes what made fd() readable.
  virtual DesktopKeyboard read() = 0;
};

// The settings as the X server of the session (XWayland on Wayland) reports
// them through XKB, on a connection of its own. Fails without the display.
Result<std::unique_ptr<DesktopKeyboardWatcher>> make_x11_desktop_keyboard_watcher(const char* display = nullptr);
// `base`'s settings with the active layout sway reports over its IPC socket
// (sway's $SWAYSOCK) in place of base's: sway tells XWayland of a switch only
// when an X window has the keyboard. `base` itself when the socket cannot be
// reached.
std::unique_ptr<DesktopKeyboardWatcher> with_sway_layout(std::unique_ptr<DesktopKeyboardWatcher> base,
                                                         const std::string& socket);

// udev's input devices and their hot-plug events. Fails without udev.
Result<std::unique_ptr<DeviceWatcher>> make_udev_device_watcher();

using DeviceOpener = std::function<Result<OpenedDevice>(const std::string& node)>;
// Opens a device node read-only and non-blocking and reads its description.
Result<OpenedDevice> open_input_device(const std::string& node);

// Whether at least one keyboard or pointer among the present devices can be
// read: the test for the access the udev rule grants.
bool any_input_device_readable(DeviceWatcher& watcher, const DeviceOpener& open);

// Relative motion in screen pixels as the pointer would move at its default
// speed: compositors (libinput) normalise motion to 1000 dpi, and the default
// acceleration keeps moderate speeds near 1:1. An estimate: the real pointer
// speeds up when moved fast. `mouse_dpi` is udev's MOUSE_DPI ("400@125
// *800@125 1600@125": the entry marked '*', else the first; empty: 1000).
double motion_scale_for_dpi(const std::string& mouse_dpi);

// What the listener reads from and answers to.
struct EvdevSources {
  std::unique_ptr<DeviceWatcher> devices;
  DeviceOpener open;
  // Null: the session counts as always active.
  std::unique_ptr<SessionWatcher> session;
  // Null: held keys repeat as the kernel repeats them, and the layout
  // follows only the switches made by keys the listener reads.
  std::unique_ptr<DesktopKeyboardWatcher> desktop;
  // Called on the hook thread when a device was dropped because it may no
  // longer be read (the access rule was taken away).
  std::function<void()> access_lost;
};

// Reads every keyboard and pointer the watcher reports, hot-plug included,
// and delivers their input to the sink in the X11 source's vocabulary: the
// same virtual-key codes (through the user's layout, in the desktop's active
// group), one ±120 scroll per wheel detent, positions of a pointer tracked
// from relative motion on the screen (the compositor does not tell where the
// real one is), re-anchored whenever the real position is known. A held key
// repeats at the desktop's delay and rate as key-downs, as Windows repeats
// are (the kernel's own repeats only without the desktop's settings). While
// the session is not the active one no device is open. Create on any
// thread, run() on the hook thread; stop() from any thread makes run() return.
class EvdevInputListener {
 public:
  static Result<std::unique_ptr<EvdevInputListener>> create(InputEventSink& sink,
                                                            std::unique_ptr<KeyMapper> keys,
                                                            EvdevSources sources);
  ~EvdevInputListener();

  void run();
  void stop();
  // Any thread. The screen the tracked pointer moves on (primary monitor).
  void set_screen(int32_t width, int32_t height);
  // Any thread. The real pointer position when it is known (over our own
  // windows); the next motion continues from there.
  void anchor_pointer(int32_t x, int32_t y);
  // Any thread. Devices being read now.
  size_t device_count() const;

 private:
  struct State;
  explicit EvdevInputListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kittora
