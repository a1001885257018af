#pragma once
// File helpers shared by wardrobe packs and custom avatars: bounded reads of
// regular files only, and writes that replace a file in one rename.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace kittora {

// The words for a path that is not a regular file (a folder, pipe or device).
inline constexpr const char* kNotAFile = "不是普通文件";

// Why a bounded read failed: the caller words each case for the user.
struct ReadFailure {
  enum class Kind { kSystem, kNotRegular, kTooLarge } kind;
  std::string text;  // the system's error text for kSystem
};

// The whole content of `path` when it is itself a regular file of at most
// `max_bytes` bytes: a link is refused, never followed, and a pipe or device
// is never read (core/regular_file.h). The size is checked before reading and
// again while reading, so a file that grows in between is refused too.
struct BoundedRead {
  bool ok = false;
  std::string bytes;
  ReadFailure failure{ReadFailure::Kind::kSystem, {}};
  uint64_t size = 0;  // the file's size, once known (also when kTooLarge)
};
BoundedRead read_regular_file(const std::filesystem::path& path, uint64_t max_bytes);

// Writes `bytes` to a new file beside `target` and renames it over `target`:
// a crash leaves either the old file or the new one, never a truncated one.
// The temporary name is short and of fixed length, so any target name the
// file system takes can be written. Fails with the system's error text.
Status write_file_replacing(const std::filesystem::path& target, const std::string& bytes);

// Text of a std::error_code as the user sees it ("No such file or directory").
std::string system_error_text(const std::error_code& ec);

// True when `path` itself names a regular file (a link is not one, whatever
// it points to); errors read as false.
bool is_regular_file_quiet(const std::filesystem::path& path);

}  // namespace kittora
