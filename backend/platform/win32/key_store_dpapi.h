#pragma once
// The credential key file, sealed with the Windows data protection API for
// the current user. load_or_create_credential_key() uses the file
// "credential.key" in the per-user data folder; tests name their own file.
#include <filesystem>

#include "core/credential_cipher.h"
#include "core/result.h"

namespace kittora::win32 {

Result<CredentialCipher::Key> load_or_create_credential_key_at(const std::filesystem::path& file);

}  // namespace kittora::win32
