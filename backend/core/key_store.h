#pragma once
// Where the per-user credential key lives. The platform file implements it
// (platform/linux/key_store_secret.cc).
#include <filesystem>

#include "core/credential_cipher.h"
#include "core/result.h"

namespace kittora {

// Loads this user's key, creating and storing a new one on first use.
Result<CredentialCipher::Key> load_or_create_credential_key();

}  // namespace kittora
