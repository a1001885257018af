#pragma once
// Release signatures. Beside each release file the publisher puts a detached
// signature file, "<release file name>.sig": a header naming what was signed,
// followed by exactly 64 bytes, the Ed25519 signature (libsodium
// crypto_sign_detached) of the header's bytes with the publisher's key.
//
// The header is five lines of ASCII, each ending in one "\n", in this order,
// with nothing before, between or after them (no spaces, no "\r"):
//
//   KTSIG002
//   platform=<platform>   [a-z0-9_-], 1 to 32 characters: linux-x86_64, windows-x86_64
//   version=<version>     [0-9A-Za-z.+-], 1 to 32 characters: 3.3.0
//   size=<bytes>          the release file's size: decimal, no sign, no leading zero
//   sha256=<digest>       the release file's SHA-256: 64 lowercase hexadecimal digits
//
// A header is read only when it is exactly the text release_header_text()
// writes for the values it holds, so every header has one spelling.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "updater/installer.h"

namespace kittora {

inline constexpr std::string_view kSignatureMagic = "KTSIG002";
inline constexpr size_t kSignatureBytes = 64;
// No header is longer than this; a longer .sig file is not one.
inline constexpr size_t kMaxSignatureFileBytes = 1024;

using Sha256 = std::array<unsigned char, 32>;

struct ReleaseHeader {
  std::string platform;
  std::string version;
  uint64_t size = 0;
  Sha256 sha256{};
};

bool valid_release_platform(std::string_view platform);
bool valid_release_version(std::string_view version);

// The header's bytes (the part that is signed).
std::string release_header_text(const ReleaseHeader& header);
// The header when `text` is exactly one well-formed header.
std::optional<ReleaseHeader> parse_release_header(std::string_view text);

// The contents of a .sig file: the header and its signature with `secret_key`
// (crypto_sign_SECRETKEYBYTES bytes).
std::string sign_release_header(const ReleaseHeader& header, const unsigned char* secret_key);
// The header of a .sig file when its signature verifies with `key`.
std::optional<ReleaseHeader> verified_release_header(std::string_view sig_file, const PublicKey& key);

struct FileDigest {
  uint64_t size = 0;
  Sha256 sha256{};
};
// Size and SHA-256 of a file, read piece by piece; a read error is its text.
Result<FileDigest> file_digest(const std::filesystem::path& file);

}  // namespace kittora
