#include "platform/linux/sound_output_linux.h"

#include <cstdlib>
#include <regex>
#include <system_error>

#include "core/sound_output.h"

namespace kittora {

bool sound_output_present(const SoundOutputPlaces& places) {
  if (!places.pulse_server.empty()) return true;
  std::error_code ec;
  if (!places.runtime_dir.empty()) {
    for (const char* socket : {"pulse/native", "pipewire-0"}) {
      if (std::filesystem::exists(places.runtime_dir / socket, ec)) return true;
    }
  }
  static const std::regex playback("pcmC[0-9]+D[0-9]+p");
  for (std::filesystem::directory_iterator it(places.dev_snd, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (std::regex_match(it->path().filename().string(), playback)) return true;
  }
  return false;
}

bool sound_output_available() {
  const char* server = std::getenv("PULSE_SERVER");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return sound_output_present({server ? server : "", runtime ? runtime : "", "/dev/snd"});
}

}  // namespace kittora
