// This program's path on Linux: the target of /proc/self/exe, less the
// " (deleted)" the kernel appends once the running file has been unlinked.
#include <sys/stat.h>

#include <system_error>

#include "core/executable_path.h"
#include "platform/linux/executable_path_proc.h"

namespace kittora {
namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<std::filesystem::path> program_path_from_link(const std::string& link, const std::filesystem::path& running) {
  if (!link.ends_with(kDeletedSuffix)) return std::filesystem::path(link);
  struct stat self {};
  struct stat named {};
  // A file whose own name ends in " (deleted)" is still the running one.
  if (::stat(running.c_str(), &self) == 0 && ::stat(link.c_str(), &named) == 0 && same_file(self, named)) {
    return std::filesystem::path(link);
  }
  const std::string path = link.substr(0, link.size() - kDeletedSuffix.size());
  // Replaced in place (an upgrade): the file now there is the program to start.
  if (::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) return std::filesystem::path(path);
  return Error{"程序文件已被移走或删除: " + path};
}

Result<std::filesystem::path> this_program_path() {
  std::error_code ec;
  const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"无法读取程序路径: " + ec.message()};
  return program_path_from_link(link.string(), "/proc/self/exe");
}

}  // namespace kittora
