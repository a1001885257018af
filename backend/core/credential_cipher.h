#pragma once
// Seals the user's credentials at rest with a per-user 32-byte key (libsodium
// secretbox). The stored form is "enc:v1:" + base64(nonce | box); any other
// stored text is read as plain, so values written before sealing keep working.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kittora {

class CredentialCipher {
 public:
  static constexpr size_t kKeyBytes = 32;
  using Key = std::array<uint8_t, kKeyBytes>;

  // Seals with `key`; opens with it or any of `older` (keys found beside the
  // user's key, e.g. a key file left from a start without the keyring).
  explicit CredentialCipher(const Key& key, std::vector<Key> older = {});

  // Empty stays empty: there is nothing to protect.
  std::string seal(const std::string& plain) const;
  // Plain text passes through; a sealed value that does not open (another
  // user's key, damaged text) reads as empty rather than as ciphertext.
  std::string open(const std::string& stored) const;
  // As open(), but nullopt for a sealed value that opens with none of the keys.
  std::optional<std::string> try_open(const std::string& stored) const;

  static bool is_sealed(const std::string& stored);
  static Key random_key();

 private:
  Key key_;
  std::vector<Key> older_;
};

}  // namespace kittora
