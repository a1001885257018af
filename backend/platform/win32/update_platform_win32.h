#pragma once
// The installer's Windows facilities: the running program's path
// (GetModuleFileNameW), the program check (an "MZ" executable whose PE header
// names this build's machine), the start of the new program, and the swap's
// file operations. Windows refuses to rename a file over a running program
// but lets the running program itself be renamed, so the swap moves it aside
// first (MoveFileExW, written through to the disk).
#include <cstdint>
#include <filesystem>
#include <string>

#include "updater/installer.h"

namespace kittora {

// IMAGE_FILE_MACHINE_* of this build.
uint16_t this_build_pe_machine();

// "windows-" and the machine: "windows-x86_64", "windows-arm64", "windows-x86".
std::string this_build_release_platform();

class Win32UpdatePlatform : public UpdatePlatform {
 public:
  // `executable`: the program to update; empty: the running one.
  explicit Win32UpdatePlatform(std::filesystem::path executable = {}) : executable_(std::move(executable)) {}
  Result<std::filesystem::path> executable_path() override;
  Result<bool> is_program(const std::filesystem::path& file) override;
  // The new program is started with --replace-running: it waits for this
  // copy to leave instead of handing over to it.
  Status spawn(const std::filesystem::path& program) override;
  const char* not_a_program_text() const override { return kNotAWindowsProgram; }
  std::string release_platform() override { return this_build_release_platform(); }
  // Windows has no system package manager that owns program files.
  bool package_managed(const std::filesystem::path&) override { return false; }
  bool can_replace_running_program() override { return false; }
  Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status link_file(const std::filesystem::path& existing, const std::filesystem::path& link) override;
  Status flush_file(const std::filesystem::path& file) override;
  // A folder's entries cannot be flushed on Windows; the moves are written
  // through instead (MOVEFILE_WRITE_THROUGH).
  Status flush_folder(const std::filesystem::path&) override { return Status::success(); }

 private:
  std::filesystem::path executable_;
};

}  // namespace kittora
