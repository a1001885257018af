#pragma once
// The two global input sources of the Linux app, started and stopped by the
// InputSourceController: XInput2 on the app's X connection, or the kernel's
// input devices through udev. Each runs on its own hook thread.
#include <functional>
#include <utility>

#include "platform/linux/evdev/input_access.h"

namespace kittora {

// `primary_screen` (main loop) gives the primary monitor's size in pixels,
// the screen a pointer tracked from relative motion moves on. With
// `report_focus` XInput2 input also says which program is in front (an X11
// session: under XWayland the X server does not see native windows).
InputSourceFactory linux_input_sources(std::function<std::pair<int, int>()> primary_screen,
                                       bool report_focus);

}  // namespace kittora
