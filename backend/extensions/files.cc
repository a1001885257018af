#include "extensions/files.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace kittora {

namespace fs = std::filesystem;

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

bool is_regular_file_quiet(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

BoundedRead read_regular_file(const fs::path& path, uint64_t max_bytes) {
  BoundedRead out;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) {
    out.failure = {ReadFailure::Kind::kSystem, system_error_text(ec)};
    return out;
  }
  if (!fs::is_regular_file(st)) {
    out.failure = {ReadFailure::Kind::kNotRegular, {}};
    return out;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    out.failure = {ReadFailure::Kind::kSystem, system_error_text(ec)};
    return out;
  }
  if (size > max_bytes) {
    out.failure = {ReadFailure::Kind::kTooLarge, {}};
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    out.failure = {ReadFailure::Kind::kSystem,
                   system_error_text(std::error_code(errno ? errno : EIO, std::generic_category()))};
    return out;
  }
  // What the file holds, read in pieces: the buffer grows with the file, not
  // with the limit. A file that grew past the limit since the size check is
  // refused as soon as the excess arrives.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto got = static_cast<uint64_t>(in.gcount());
    if (got > max_bytes - bytes.size()) {
      out.failure = {ReadFailure::Kind::kTooLarge, {}};
      return out;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  if (in.bad()) {
    out.failure = {ReadFailure::Kind::kSystem, system_error_text(std::make_error_code(std::errc::io_error))};
    return out;
  }
  out.ok = true;
  out.bytes = std::move(bytes);
  return out;
}

Status write_file_replacing(const fs::path& target, const std::string& bytes) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t salt = std::random_device{}();
  // A leading dot and a "tmp" extension keep a left-over temporary file out
  // of every listing.
  const fs::path temp = target.parent_path() /
                        ("." + target.filename().string() + "." + std::to_string(salt) + "-" +
                         std::to_string(counter.fetch_add(1)) + ".tmp");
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
