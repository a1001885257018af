#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/regular_file.h"

namespace kittora {

struct RegularFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace

RegularFile RegularFile::open(const std::filesystem::path& path) {
  RegularFile file;
  // O_NOFOLLOW: a link in the last component fails with ELOOP instead of
  // being followed. O_NONBLOCK: a pipe that slipped past the caller's look
  // does not block the open; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) {
      file.refusal_ = Refusal::kNotRegular;
    } else {
      file.error_text_ = errno_text(err);
    }
    return file;
  }
  file.handle_ = std::make_unique<Handle>();
  file.handle_->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    file.error_text_ = errno_text(errno);
    file.handle_.reset();
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.refusal_ = Refusal::kNotRegular;
    file.handle_.reset();
    return file;
  }
  file.size_ = static_cast<uint64_t>(st.st_size);
  file.refusal_ = Refusal::kNone;
  return file;
}

RegularFile::~RegularFile() = default;
RegularFile::RegularFile(RegularFile&&) noexcept = default;
RegularFile& RegularFile::operator=(RegularFile&&) noexcept = default;

std::optional<size_t> RegularFile::read(char* buffer, size_t n) {
  if (!handle_) return std::nullopt;
  for (;;) {
    const ssize_t got = ::read(handle_->fd, buffer, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    error_text_ = errno_text(errno);
    return std::nullopt;
  }
}

}  // namespace kittora
