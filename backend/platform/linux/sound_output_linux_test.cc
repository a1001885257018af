#include "platform/linux/sound_output_linux.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kittora {
namespace {

TEST(SoundOutput, FoundThroughAServerOrAPlaybackDevice) {
  const std::filesystem::path root = testing::TempDir() + "/sound-output";
  struct Case {
    const char* name;
    std::string pulse_server;
    std::vector<std::string> files;  // under root: run/… is the runtime folder, snd/… the devices
    bool present;
  };
  const Case cases[] = {
      {"nothing at all", "", {}, false},
      {"only capture and control devices", "", {"snd/pcmC0D0c", "snd/controlC0", "snd/timer"}, false},
      {"an ALSA playback device", "", {"snd/controlC0", "snd/pcmC0D3p"}, true},
      {"a PulseAudio socket", "", {"run/pulse/native"}, true},
      {"a PipeWire socket", "", {"run/pipewire-0"}, true},
      {"a server named outright", "tcp:sound.example", {}, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(root / "snd");
    for (const std::string& file : c.files) {
      std::filesystem::create_directories((root / file).parent_path());
      std::ofstream(root / file).put('\0');
    }
    EXPECT_EQ(sound_output_present({c.pulse_server, root / "run", root / "snd"}), c.present) << c.name;
  }
  EXPECT_FALSE(sound_output_present({"", "", root / "missing"}));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kittora
