#include "platform/linux/update_platform_linux.h"

#include "core/executable_path.h"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

extern char** environ;

namespace kittora {

ElfTarget this_build_elf_target() {
  ElfTarget t{};
  t.elf_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  t.data = ELFDATA2MSB;
#else
  t.data = ELFDATA2LSB;
#endif
#if defined(__x86_64__)
  t.machine = EM_X86_64;
#elif defined(__aarch64__)
  t.machine = EM_AARCH64;
#elif defined(__i386__)
  t.machine = EM_386;
#elif defined(__arm__)
  t.machine = EM_ARM;
#elif defined(__riscv)
  t.machine = EM_RISCV;
#else
#error "this build's ELF machine is not known"
#endif
  return t;
}

std::string release_platform_name(const ElfTarget& target) {
  switch (target.machine) {
    case EM_X86_64:
      return "linux-x86_64";
    case EM_AARCH64:
      return "linux-aarch64";
    case EM_386:
      return "linux-x86";
    case EM_ARM:
      return "linux-arm";
    case EM_RISCV:
      return target.elf_class == ELFCLASS64 ? "linux-riscv64" : "linux-riscv32";
    default:
      return "linux-" + std::to_string(target.machine);
  }
}

namespace {

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : real;
}

Status system_error_text(int err) { return Error{std::strerror(err)}; }

// fsync of a file or folder opened read-only.
Status sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return system_error_text(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) return system_error_text(err);
  return Status::success();
}

}  // namespace

bool listed_by_dpkg(const std::filesystem::path& program, const std::filesystem::path& dpkg_info) {
  const std::filesystem::path real = resolved(program);
  const std::string name = "/" + real.filename().string();
  std::error_code ec;
  std::filesystem::directory_iterator lists(dpkg_info, ec);
  if (ec) return false;
  std::string line;
  for (; !ec && lists != std::filesystem::directory_iterator(); lists.increment(ec)) {
    const std::filesystem::path list = lists->path();
    if (list.extension() != ".list") continue;
    std::ifstream in(list);
    while (std::getline(in, line)) {
      // Only lines naming a file of the same name are resolved.
      if (line.size() < name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
      if (line == real.string() || resolved(line) == real) return true;
    }
  }
  return false;
}

Status LinuxUpdatePlatform::move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return system_error_text(errno);
  return Status::success();
}

Status LinuxUpdatePlatform::link_file(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) return system_error_text(errno);
  return Status::success();
}

Status LinuxUpdatePlatform::flush_file(const std::filesystem::path& file) { return sync_path(file, 0); }

Status LinuxUpdatePlatform::flush_folder(const std::filesystem::path& folder) {
  return sync_path(folder, O_DIRECTORY);
}

Result<std::filesystem::path> LinuxUpdatePlatform::executable_path() {
  if (!options_.executable.empty()) return options_.executable;
  // Never "/usr/bin/kittora (deleted)": after an upgrade the update acts on
  // the file now at the program's path, or says that it is gone.
  return this_program_path();
}

Result<bool> LinuxUpdatePlatform::is_program(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{std::strerror(errno)};
  unsigned char header[20] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.bad()) return Error{std::strerror(errno)};
  if (in.gcount() < static_cast<std::streamsize>(sizeof header)) return false;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
  if (header[EI_CLASS] != options_.target.elf_class || header[EI_DATA] != options_.target.data) return false;
  const bool little = options_.target.data == ELFDATA2LSB;
  auto half = [&](int at) {
    return static_cast<uint16_t>(little ? header[at] | (header[at + 1] << 8) : (header[at] << 8) | header[at + 1]);
  };
  const uint16_t type = half(16);
  const uint16_t machine = half(18);
  return (type == ET_EXEC || type == ET_DYN) && machine == options_.target.machine;
}

Status LinuxUpdatePlatform::spawn(const std::filesystem::path& program) {
  std::string path = program.string();
  // The new program waits for this one to leave instead of handing over to it.
  std::string replace_flag = kReplaceRunningFlag;
  char* argv[] = {path.data(), replace_flag.data(), nullptr};
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed exec as its result.
  const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return Error{std::strerror(rc)};
  return Status::success();
}

}  // namespace kittora
