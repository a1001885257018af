#pragma once
// The installer's Linux facilities: /proc/self/exe, the ELF header check
// (magic, class, byte order, type and machine of this build), posix_spawn,
// dpkg's file lists for packaged programs, and rename/link/fsync for the swap.
#include <cstdint>
#include <string>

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

// "linux-" and the machine: "linux-x86_64", "linux-aarch64", ...
std::string release_platform_name(const ElfTarget& target);

// Where dpkg lists the files of each installed package (<package>.list).
inline constexpr const char* kDpkgInfoDir = "/var/lib/dpkg/info";

// Whether `program` (after resolving links, so /bin and /usr/bin name the
// same file on merged-/usr systems) is listed in one of the *.list files in
// `dpkg_info`. A missing folder or an unreadable list counts as not listed.
bool listed_by_dpkg(const std::filesystem::path& program, const std::filesystem::path& dpkg_info);

struct LinuxUpdateOptions {
  // The program to update; empty: the running one (/proc/self/exe).
  std::filesystem::path executable;
  std::filesystem::path dpkg_info = kDpkgInfoDir;
  ElfTarget target = this_build_elf_target();
};

class LinuxUpdatePlatform : public UpdatePlatform {
 public:
  explicit LinuxUpdatePlatform(LinuxUpdateOptions options = {}) : options_(std::move(options)) {}
  Result<std::filesystem::path> executable_path() override;
  Result<bool> is_program(const std::filesystem::path& file) override;
  Status spawn(const std::filesystem::path& program) override;
  std::string release_platform() override { return release_platform_name(options_.target); }
  bool package_managed(const std::filesystem::path& program) override {
    return listed_by_dpkg(program, options_.dpkg_info);
  }
  bool can_replace_running_program() override { return true; }
  Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status link_file(const std::filesystem::path& existing, const std::filesystem::path& link) override;
  Status flush_file(const std::filesystem::path& file) override;
  Status flush_folder(const std::filesystem::path& folder) override;

 private:
  LinuxUpdateOptions options_;
};

}  // namespace kittora
