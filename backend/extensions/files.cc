#include "extensions/files.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include "core/regular_file.h"

namespace kittora {

namespace fs = std::filesystem;

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

bool is_regular_file_quiet(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

BoundedRead read_regular_file(const fs::path& path, uint64_t max_bytes) {
  BoundedRead out;
  // A first look at the name itself, so that a device or pipe is not even
  // opened; the opened handle is checked again (the name may change between).
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) {
    out.failure = {ReadFailure::Kind::kSystem, system_error_text(ec)};
    return out;
  }
  if (!fs::is_regular_file(st)) {
    out.failure = {ReadFailure::Kind::kNotRegular, {}};
    return out;
  }
  RegularFile file = RegularFile::open(path);
  switch (file.refusal()) {
    case RegularFile::Refusal::kNone: break;
    case RegularFile::Refusal::kNotRegular:
      out.failure = {ReadFailure::Kind::kNotRegular, {}};
      return out;
    case RegularFile::Refusal::kSystem:
      out.failure = {ReadFailure::Kind::kSystem, file.error_text()};
      return out;
  }
  out.size = file.size();
  if (file.size() > max_bytes) {
    out.failure = {ReadFailure::Kind::kTooLarge, {}};
    return out;
  }
  // What the file holds, read in pieces: the buffer grows with the file, not
  // with the limit. A file that grew past the limit since the size check is
  // refused as soon as the excess arrives.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(file.size()));
  char chunk[64 * 1024];
  for (;;) {
    const std::optional<size_t> got = file.read(chunk, sizeof chunk);
    if (!got) {
      out.failure = {ReadFailure::Kind::kSystem, file.error_text()};
      return out;
    }
    if (*got == 0) break;
    if (*got > max_bytes - bytes.size()) {
      out.size = bytes.size() + *got;
      out.failure = {ReadFailure::Kind::kTooLarge, {}};
      return out;
    }
    bytes.append(chunk, *got);
  }
  out.ok = true;
  out.size = bytes.size();
  out.bytes = std::move(bytes);
  return out;
}

Status write_file_replacing(const fs::path& target, const std::string& bytes) {
  static std::atomic<uint32_t> counter{0};
  static const uint32_t salt = std::random_device{}();
  // 22 characters whatever the target's name: this process's salt and a
  // count keep writers apart; a leading dot and a "tmp" extension keep a
  // left-over temporary file out of every listing.
  char name[32];
  std::snprintf(name, sizeof name, ".%08" PRIx32 "-%08" PRIx32 ".tmp", salt, counter.fetch_add(1));
  const fs::path temp = target.parent_path() / name;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return Error{system_error_text(std::error_code(errno ? errno : EIO, std::generic_category()))};
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return Error{system_error_text(std::make_error_code(std::errc::io_error))};
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Error{system_error_text(ec)};
  }
  return {};
}

}  // namespace kittora
