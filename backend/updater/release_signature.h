#pragma once
// Release files carry their publisher's signature at the end:
//   program bytes | 64-byte Ed25519 detached signature of those bytes | "KTSIG001"
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"
#include "updater/installer.h"

namespace kittora {

inline constexpr std::string_view kSignatureMarker = "KTSIG001";
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kTrailerBytes = kSignatureBytes + kSignatureMarker.size();

// True when `file` ends with a trailer whose signature over the bytes before
// it verifies with `key`. A read error is returned as its text.
Result<bool> release_signature_valid(const std::filesystem::path& file, const PublicKey& key);

}  // namespace kittora
