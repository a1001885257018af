#include "platform/linux/x11/x11_display.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kittora::x11 {
namespace {

std::mutex g_mu;
std::vector<Display*> g_worker_displays;  // guarded by g_mu
// The first error code each worker connection got since it was last asked.
std::vector<std::pair<Display*, unsigned char>> g_errors;  // guarded by g_mu
XErrorHandler g_previous = nullptr;

int on_x_error(Display* dpy, XErrorEvent* event) {
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (std::find(g_worker_displays.begin(), g_worker_displays.end(), dpy) !=
        g_worker_displays.end()) {
      // A window that vanished under a transfer, a refused conversion: the
      // operation in progress notices by its own checks, or asks for the
      // error (a refused key grab).
      if (std::none_of(g_errors.begin(), g_errors.end(), [dpy](const auto& e) { return e.first == dpy; })) {
        g_errors.emplace_back(dpy, event->error_code);
      }
      return 0;
    }
    previous = g_previous;
  }
  return previous != nullptr ? previous(dpy, event) : 0;
}

}  // namespace

void DisplayCloser::operator()(Display* dpy) const {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    std::erase(g_worker_displays, dpy);
    std::erase_if(g_errors, [dpy](const auto& e) { return e.first == dpy; });
  }
  XCloseDisplay(dpy);
}

DisplayHandle open_worker_display(const char* name) {
  // libX11 1.8 makes every connection thread-safe on its own (XInitThreads
  // is implied); each worker still uses its connection from one thread only.
  Display* dpy = XOpenDisplay(name);
  if (dpy == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  g_worker_displays.push_back(dpy);
  XErrorHandler current = XSetErrorHandler(on_x_error);
  if (current != on_x_error) g_previous = current;
  return DisplayHandle(dpy);
}

unsigned char take_error(Display* dpy) {
  XSync(dpy, False);
  std::lock_guard<std::mutex> lock(g_mu);
  const auto it = std::find_if(g_errors.begin(), g_errors.end(), [dpy](const auto& e) { return e.first == dpy; });
  if (it == g_errors.end()) return Success;
  const unsigned char code = it->second;
  g_errors.erase(it);
  return code;
}

}  // namespace kittora::x11
