#pragma once
// Windows virtual-key codes of Linux keys, shared by every Linux input source
// (XInput2 under X11, the kernel's input devices under Wayland) so that a key
// counts under the same code whichever source saw it.
#include <cstdint>

namespace kittora {

// The virtual-key code of a key: letters by the key's level-0 keysym in the
// active group (so AZERTY's A key is 'A'), every other key by its position
// (Linux evdev code = X keycode - 8), so that digits and punctuation keep
// their codes under any layout. Numeric-keypad keys depend on Num Lock as on
// Windows. 0 for keys without a code.
uint32_t vk_for_key(uint32_t evdev_code, unsigned long level0_keysym, bool num_lock);

}  // namespace kittora
