#pragma once
// The installer's Windows facilities: the running program's path
// (GetModuleFileNameW), the program check (an "MZ" executable whose PE header
// names this build's machine) and the start of the new program.
#include <cstdint>

#include "updater/installer.h"

namespace kittora {

// IMAGE_FILE_MACHINE_* of this build.
uint16_t this_build_pe_machine();

class Win32UpdatePlatform : public UpdatePlatform {
 public:
  Result<std::filesystem::path> executable_path() override;
  Result<bool> is_program(const std::filesystem::path& file) override;
  // The new program is started with --replace-running: it waits for this
  // copy to leave instead of handing over to it.
  Status spawn(const std::filesystem::path& program) override;
  const char* not_a_program_text() const override { return kNotAWindowsProgram; }
};

}  // namespace kittora
