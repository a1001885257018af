#include "platform/linux/x11/active_window_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fstream>
#include <string>

namespace kittora::x11 {
namespace {

// The first 32-bit item of a window property of type `type`; nothing (0)
// when it is missing or of another type.
unsigned long cardinal_property(Display* dpy, Window window, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, type, &actual,
                         &format, &items, &after, &data) == Success &&
      data != nullptr && actual == type && format == 32 && items == 1) {
    value = reinterpret_cast<unsigned long*>(data)[0];
  }
  if (data != nullptr) XFree(data);
  return value;
}

}  // namespace

Window active_window(Display* dpy) {
  return static_cast<Window>(cardinal_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW));
}

FrontProgram describe_window(Display* dpy, Window window) {
  FrontProgram front;
  if (window == None) return front;
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(dpy, window, &hint) != 0) {
    if (hint.res_name != nullptr) front.instance = hint.res_name;
    if (hint.res_class != nullptr) front.window_class = hint.res_class;
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  if (const unsigned long pid = cardinal_property(dpy, window, "_NET_WM_PID", XA_CARDINAL); pid > 0) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, front.program);
  }
  return front;
}

}  // namespace kittora::x11
