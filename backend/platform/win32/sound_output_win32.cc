#include "core/sound_output.h"

#include <windows.h>
#include <mmsystem.h>

namespace kittora {

// The wave-out devices Windows would play on; 0 without any.
bool sound_output_available() { return waveOutGetNumDevs() > 0; }

}  // namespace kittora
