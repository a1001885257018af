#pragma once
// The window in front as the window manager reports it (_NET_ACTIVE_WINDOW on
// the root window, EWMH) and what program it belongs to. Used on a worker's
// own connection: a window that vanishes meanwhile gives an empty answer.
// Before Xlib, whose Status macro would hide the result type's.
#include "clipboard_watch/ignore_rules.h"
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace kittora::x11 {

// None when the window manager names no window (or there is none).
Window active_window(Display* dpy);

// WM_CLASS (class and instance) and, from _NET_WM_PID, the name of its
// process (/proc/PID/comm); empty fields for what the window does not say.
FrontProgram describe_window(Display* dpy, Window window);

}  // namespace kittora::x11
