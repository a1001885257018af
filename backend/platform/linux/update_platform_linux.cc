#include "platform/linux/update_platform_linux.h"

#include <elf.h>
#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <fstream>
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

Result<std::filesystem::path> LinuxUpdatePlatform::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  return path;
}

Result<bool> LinuxUpdatePlatform::is_program(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{std::strerror(errno)};
  unsigned char header[20] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.bad()) return Error{std::strerror(errno)};
  if (in.gcount() < static_cast<std::streamsize>(sizeof header)) return false;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
  if (header[EI_CLASS] != target_.elf_class || header[EI_DATA] != target_.data) return false;
  const bool little = target_.data == ELFDATA2LSB;
  auto half = [&](int at) {
    return static_cast<uint16_t>(little ? header[at] | (header[at + 1] << 8) : (header[at] << 8) | header[at + 1]);
  };
  const uint16_t type = half(16);
  const uint16_t machine = half(18);
  return (type == ET_EXEC || type == ET_DYN) && machine == target_.machine;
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
