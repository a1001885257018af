#pragma once
// Seals the user's credentials at rest with a per-user 32-byte key (libsodium
// secretbox). The stored form is "enc:v1:" + base64(nonce | box); any other
// stored text is read as plain, so values written before sealing keep working.
#include <array>
#include <cstdint>
#include <string>

namespace kittora {

class CredentialCipher {
 public:
  static constexpr size_t kKeyBytes = 32;
  using Key = std::array<uint8_t, kKeyBytes>;

  explicit CredentialCipher(const Key& key);

  // Empty stays empty: there is nothing to protect.
  std::string seal(const std::string& plain) const;
  // Plain text passes through; a sealed value that does not open (another
  // user's key, damaged text) reads as empty rather than as ciphertext.
  std::string open(const std::string& stored) const;

  static bool is_sealed(const std::string& stored);
  static Key random_key();

 private:
  Key key_;
};

}  // namespace kittora
