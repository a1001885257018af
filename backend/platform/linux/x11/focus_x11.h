#pragma once
// The program in front on X11: the window manager's _NET_ACTIVE_WINDOW on
// the root window and that window's WM_CLASS. Read only when the property
// changes (PropertyNotify on the root), never per key. Thread: whichever
// owns the connection it is given (the hook thread).
#include <X11/Xlib.h>

#include <string>

#include "input_hook/event_sink.h"

namespace kittora {

class X11FocusTracker {
 public:
  // Listens for changes of the active window on `root`. XSelectInput
  // replaces this client's mask on a window: `root_mask` is what the caller
  // already selects there, kept. Reports the program in front at once.
  void start(Display* dpy, Window root, long root_mask, InputEventSink& sink);
  // Handles `ev` when it is a change of the active window (true), reporting
  // a new program to the sink; false for any other event.
  bool on_event(const XEvent& ev);
  // Says no program is known any more (the listener stops).
  void stop();

 private:
  void report_active();
  std::string program_of(Window w) const;

  Display* dpy_ = nullptr;
  Window root_ = 0;
  Atom active_atom_ = 0;
  InputEventSink* sink_ = nullptr;
  std::string last_;
  bool reported_ = false;
};

}  // namespace kittora
