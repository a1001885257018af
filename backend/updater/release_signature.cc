#include "updater/release_signature.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace kittora {

Result<bool> release_signature_valid(const std::filesystem::path& file, const PublicKey& key) {
  if (sodium_init() < 0) return Error{"libsodium cannot start"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{std::strerror(errno)};
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Error{std::strerror(errno)};
  if (bytes.size() < kTrailerBytes) return false;
  const size_t program_size = bytes.size() - kTrailerBytes;
  const unsigned char* signature = bytes.data() + program_size;
  const unsigned char* marker = signature + kSignatureBytes;
  if (std::memcmp(marker, kSignatureMarker.data(), kSignatureMarker.size()) != 0) return false;
  return crypto_sign_verify_detached(signature, bytes.data(), program_size, key.data()) == 0;
}

}  // namespace kittora
