#pragma once
// Which input source counts on this session, and the user's consent to
// reading the kernel's input devices. X11 sessions use XInput2. Wayland
// sessions read the devices once the user has granted access (a udev rule
// installed through polkit, never silently), else XInput2 for the input that
// reaches X clients. Never both at once: each event would count twice.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/input_access_commands.h"
#include "core/result.h"
#include "platform/linux/evdev/keyboard_layout.h"

namespace kittora {

enum class SessionType { kX11, kWayland };
enum class InputSource { kXInput2, kEvdev };

// From XDG_SESSION_TYPE and WAYLAND_DISPLAY (either may be null).
SessionType session_type(const char* xdg_session_type, const char* wayland_display);
InputSource choose_input_source(SessionType session, bool devices_readable);

// The helper pkexec runs as root: a fixed program of the package that knows
// two verbs, "install" and "remove", and takes nothing else.
inline constexpr const char* kInputAccessHelper = "/usr/libexec/kittora/kittora-input-access";
inline constexpr const char* kInputAccessRule = "/etc/udev/rules.d/70-kittora-input.rules";

// Runs a program (argv[0] by absolute path) and waits: its exit status, or
// an error when it could not be started.
using CommandRunner = std::function<Result<int>(const std::vector<std::string>& argv)>;
Result<int> run_program(const std::vector<std::string>& argv);

// The page's text for the outcome of `pkexec <helper> install|remove`.
Status access_helper_outcome(const Result<int>& exit_status, bool grant);

// A running input source; destroying it stops it and waits for its thread.
class RunningInput {
 public:
  virtual ~RunningInput() = default;
  // Thread: main loop. The pointer's real position, when it is known.
  virtual void anchor_pointer(int32_t, int32_t) {}
};

struct InputSourceFactory {
  std::function<Result<std::unique_ptr<RunningInput>>()> start_xinput2;
  // `access_lost` (any thread) is called when the source dropped a device
  // it may no longer read.
  std::function<Result<std::unique_ptr<RunningInput>>(const XkbNames&, std::function<void()> access_lost)>
      start_evdev;
  // Whether a keyboard or mouse device can be read now.
  std::function<bool()> devices_readable;
};

struct InputSourceOptions {
  SessionType session = SessionType::kX11;
  InputSourceFactory sources;
  CommandRunner run = run_program;
  std::string helper = kInputAccessHelper;
  std::filesystem::path rule = kInputAccessRule;
  // Holds the user's layout choice (one line, e.g. "us(dvorak)").
  std::filesystem::path layout_file;
  std::function<XkbNames()> session_layout = read_session_layout;
  std::function<XkbNames()> system_layout = [] { return read_system_layout(); };
  // Runs a task on the main loop (from any thread).
  std::function<void(std::function<void()>)> post;
  // How long a granted access may take to reach the devices.
  std::chrono::milliseconds access_wait{3000};
};

// Owns the running input source. Thread: main loop, except where noted.
class InputSourceController final : public InputAccessControl {
 public:
  explicit InputSourceController(InputSourceOptions options);
  ~InputSourceController() override;

  // Starts the source this session should use. Fails only when no source
  // can start at all.
  Status start();
  InputSource source() const { return source_; }
  void anchor_pointer(int32_t x, int32_t y);

  InputAccessStatus status() override;
  void set_access(bool grant, std::function<void(Status)> done) override;
  Status set_keyboard_layout(const std::string& layout) override;

 private:
  XkbNames layout_names() const;
  XkbNames override_names() const;
  // Stops the running source first, then starts the wanted one.
  Status switch_to(InputSource wanted);
  // The devices' source lost a device's access: without any readable device
  // left (the rule was removed) XInput2 counts again.
  void on_access_lost();

  InputSourceOptions options_;
  InputSource source_ = InputSource::kXInput2;
  std::unique_ptr<RunningInput> running_;
  bool busy_ = false;
  std::thread worker_;
};

}  // namespace kittora
