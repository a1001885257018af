#pragma once
// Start with the desktop session: writes or removes this user's autostart
// entry for the running executable. The platform file implements it
// (platform/linux/autostart_xdg.cc).
#include "core/result.h"

namespace kittora {

// Enabling rewrites the entry with the current executable path every time.
// Disabling removes it; a missing entry is not an error.
Status set_auto_start(bool enable);

}  // namespace kittora
