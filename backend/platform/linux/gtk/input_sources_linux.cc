#include "platform/linux/gtk/input_sources_linux.h"

#include <pthread.h>

#include <cstdlib>

#include <thread>

#include "input_hook/event_sink.h"
#include "platform/linux/evdev/evdev_input.h"
#include "platform/linux/x11/input_xi2.h"

namespace kittora {
namespace {

// Runs a listener's run() on the hook thread; stops and joins on destruction.
template <typename Listener>
class HookThread final : public RunningInput {
 public:
  explicit HookThread(std::unique_ptr<Listener> listener) : listener_(std::move(listener)) {
    thread_ = std::thread([l = listener_.get()] {
      pthread_setname_np(pthread_self(), "kittora-hook");
      l->run();
    });
  }
  ~HookThread() override {
    listener_->stop();
    thread_.join();
  }
  void anchor_pointer(int32_t x, int32_t y) override {
    if constexpr (requires(Listener& l) { l.anchor_pointer(x, y); }) listener_->anchor_pointer(x, y);
  }

 private:
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
};

}  // namespace

InputSourceFactory linux_input_sources(std::function<std::pair<int, int>()> primary_screen,
                                       bool report_focus) {
  InputSourceFactory f;
  f.start_xinput2 = [report_focus]() -> Result<std::unique_ptr<RunningInput>> {
    Result<std::unique_ptr<Xi2InputListener>> listener =
        Xi2InputListener::create(input_handlers_sink(), nullptr, report_focus);
    if (!listener.ok()) return Error{listener.error()};
    return std::unique_ptr<RunningInput>(new HookThread<Xi2InputListener>(std::move(listener).value()));
  };
  f.start_evdev = [primary_screen](const XkbNames& names,
                                   std::function<void()> access_lost) -> Result<std::unique_ptr<RunningInput>> {
    Result<std::unique_ptr<KeyMapper>> keys = KeyMapper::create(names);
    if (!keys.ok()) return Error{keys.error()};
    EvdevSources sources;
    Result<std::unique_ptr<DeviceWatcher>> watcher = make_udev_device_watcher();
    if (!watcher.ok()) return Error{watcher.error()};
    sources.devices = std::move(watcher).value();
    sources.open = open_input_device;
    // Without logind (no session of ours) every moment counts as active;
    // without XKB the kernel's repeats and the layout's own switches stand.
    if (Result<std::unique_ptr<SessionWatcher>> session = make_logind_session_watcher(); session.ok()) {
      sources.session = std::move(session).value();
    }
    if (Result<std::unique_ptr<DesktopKeyboardWatcher>> desktop = make_x11_desktop_keyboard_watcher(); desktop.ok()) {
      sources.desktop = std::move(desktop).value();
      // sway says at once which layout is active, XWayland only once an X
      // window has the keyboard.
      if (const char* sway = std::getenv("SWAYSOCK"); sway != nullptr && *sway != '\0') {
        sources.desktop = with_sway_layout(std::move(sources.desktop), sway);
      }
    }
    sources.access_lost = std::move(access_lost);
    Result<std::unique_ptr<EvdevInputListener>> listener =
        EvdevInputListener::create(input_handlers_sink(), std::move(keys).value(), std::move(sources));
    if (!listener.ok()) return Error{listener.error()};
    const auto [width, height] = primary_screen();
    listener.value()->set_screen(width, height);
    return std::unique_ptr<RunningInput>(new HookThread<EvdevInputListener>(std::move(listener).value()));
  };
  f.devices_readable = [] {
    Result<std::unique_ptr<DeviceWatcher>> watcher = make_udev_device_watcher();
    return watcher.ok() && any_input_device_readable(*watcher.value(), open_input_device);
  };
  return f;
}

}  // namespace kittora
