#pragma once
// Where a Linux session's sound goes, read from the places that say so.
#include <filesystem>
#include <string>

namespace kittora {

struct SoundOutputPlaces {
  std::string pulse_server;           // $PULSE_SERVER: a server named outright
  std::filesystem::path runtime_dir;  // $XDG_RUNTIME_DIR: the session's servers' sockets
  std::filesystem::path dev_snd;      // ALSA's device nodes
};

// True with a PulseAudio or PipeWire server (named, or its socket in the
// runtime folder) or an ALSA playback device (pcmC<card>D<device>p).
bool sound_output_present(const SoundOutputPlaces& places);

}  // namespace kittora
