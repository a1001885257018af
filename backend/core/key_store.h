#pragma once
// Where the per-user credential key lives. The platform file implements it
// (platform/linux/key_store_secret.cc: the Secret Service, else a key file;
// platform/win32/key_store_dpapi.cc: a key file sealed with DPAPI).
#include <filesystem>
#include <vector>

#include "core/credential_cipher.h"
#include "core/result.h"

namespace kittora {

// The user's key store of choice (the Secret Service on Linux; Windows keeps
// its key in the DPAPI-sealed file alone).
class Keyring {
 public:
  enum class Lookup { kFound, kAbsent, kUnreachable };
  virtual ~Keyring() = default;
  virtual Lookup find(CredentialCipher::Key& key) = 0;
  virtual bool store(const CredentialCipher::Key& key) = 0;
};

struct CredentialKeys {
  CredentialCipher::Key key;                 // seals and opens
  std::vector<CredentialCipher::Key> older;  // open only (a key file kept beside the keyring's key)
};

// One key per user: an existing key is used wherever it is (keyring or key
// file); a key found only in the file moves into a reachable keyring; a new key
// is made only when neither holds one, in the keyring if it takes it, else in
// a 0600 file.
Result<CredentialKeys> find_or_create_credential_keys(Keyring& keyring, const std::filesystem::path& key_file);

// The same against this user's keyring and key file.
Result<CredentialKeys> load_or_create_credential_key();

}  // namespace kittora
