#pragma once
// The installer's Linux facilities: /proc/self/exe, the ELF header check
// (magic, class, byte order, type and machine of this build) and posix_spawn.
#include <cstdint>

#include "updater/installer.h"

namespace kittora {

struct ElfTarget {
  unsigned char elf_class;  // ELFCLASS32 / ELFCLASS64
  unsigned char data;       // ELFDATA2LSB / ELFDATA2MSB
  uint16_t machine;         // EM_X86_64, EM_AARCH64, ...
};

// Passed to the program a self-update starts: it replaces the running copy
// (which still holds the instance lock while it leaves) instead of handing over.
inline constexpr const char* kReplaceRunningFlag = "--replace-running";

// What this build itself is.
ElfTarget this_build_elf_target();

class LinuxUpdatePlatform final : public UpdatePlatform {
 public:
  explicit LinuxUpdatePlatform(ElfTarget target = this_build_elf_target()) : target_(target) {}
  Result<std::filesystem::path> executable_path() override;
  Result<bool> is_program(const std::filesystem::path& file) override;
  Status spawn(const std::filesystem::path& program) override;

 private:
  ElfTarget target_;
};

}  // namespace kittora
