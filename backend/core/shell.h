#pragma once
// What the platform-free core asks of the window shell: event delivery to both
// pages and the best-effort window operations. The shared shell core
// (shell/shell_core.h, under each toolkit), the headless harness and test
// fakes implement it.
#include <string>
#include <string_view>

namespace kittora {

struct AppSettings;

// Thread: any. emit() hands an already serialised JSON payload to every page.
// It never blocks on delivery and drops failures: the input path calls it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Thread: any. Like emit(), for the one page named `page` ("pet" or
  // "dashboard"); a shell with a single page delivers it there.
  virtual void emit_to(std::string_view page, std::string_view event, std::string payload_json) {
    (void)page;
    emit(event, std::move(payload_json));
  }
};

// Thread: main loop only. Every operation is best-effort; failures are dropped.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // Shows or hides the pet window, sets keep-above and click-through.
  virtual void apply_pet_window_settings(const AppSettings& settings) = 0;
  // Moves the pet window to the bottom-right corner of its monitor.
  virtual void place_pet_bottom_right() = 0;
  // Fits the pet window to width x height logical pixels around its
  // horizontal centre, keeping its bottom edge.
  virtual void resize_pet_window(double width, double height) = 0;
  // Shows, restores and focuses the dashboard; emits dashboard-visibility true.
  virtual void show_dashboard() = 0;
};

class Shell : public EventSink, public WindowOps {};

// Does nothing: the headless harness and tests that need no windows.
class NullWindowOps : public WindowOps {
 public:
  void apply_pet_window_settings(const AppSettings&) override {}
  void place_pet_bottom_right() override {}
  void resize_pet_window(double, double) override {}
  void show_dashboard() override {}
};

}  // namespace kittora
