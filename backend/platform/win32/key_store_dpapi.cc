// The credential key is 32 random bytes kept in a file that only the current
// Windows user can open: the bytes are sealed with CryptProtectData (user
// scope, no prompts), so the file is never the key in the clear. A file that
// exists but does not unseal to a key (another user's, damaged, still being
// written) is never replaced, as on the other platforms: a new key would make
// every stored credential unreadable for good. Loading fails instead.
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <dpapi.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/app_identity.h"
#include "core/key_store.h"
#include "platform/win32/key_store_dpapi.h"
#include "platform/win32/wide_text.h"

namespace kittora {
namespace win32 {
namespace {

using Key = CredentialCipher::Key;

constexpr const wchar_t* kDescription = L"Nimbi credentials key";

bool unseal(const std::vector<char>& sealed, Key& key) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  const bool ok = out.cbData == key.size();
  if (ok) std::copy(out.pbData, out.pbData + out.cbData, key.begin());
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return ok;
}

Result<std::vector<char>> seal(const Key& key) {
  DATA_BLOB in{static_cast<DWORD>(key.size()), const_cast<BYTE*>(key.data())};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return Error{error_text(GetLastError())};
  }
  std::vector<char> sealed(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

}  // namespace

namespace {

// The key the file holds, or the error every reader of an unusable file gets.
Result<Key> read_key(const std::filesystem::path& file) {
  Key key{};
  std::ifstream in(file, std::ios::binary);
  std::vector<char> sealed;
  if (in) sealed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in && unseal(sealed, key)) return key;
  return Error{"the credential key file cannot be read: " + to_utf8(file.wstring())};
}

}  // namespace

Result<Key> load_or_create_credential_key_at(const std::filesystem::path& file) {
  Key key{};
  std::error_code ec;
  if (std::filesystem::exists(file, ec) || ec) return read_key(file);
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Error{ec.message()};
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, key.data(), static_cast<ULONG>(key.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error{"could not make a credential key"};
  }
  auto sealed = seal(key);
  if (!sealed) return Error{sealed.error()};
  // Written whole beside the file under a name of this process and thread,
  // then moved into place without replacing anything: of two first starts,
  // the one that comes second keeps the first one's key, so credentials
  // saved with it stay readable.
  const std::filesystem::path tmp = file.wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetCurrentThreadId()) + L".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(sealed.value().data(), static_cast<std::streamsize>(sealed.value().size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return Error{"could not write the credential key"};
    }
  }
  if (!MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    std::filesystem::remove(tmp, ec);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return read_key(file);
    return Error{error_text(error)};
  }
  return key;
}

}  // namespace win32

Result<CredentialKeys> load_or_create_credential_key() {
  auto key = win32::load_or_create_credential_key_at(default_data_dir() / "credential.key");
  if (!key) return Error{key.error()};
  return CredentialKeys{key.value(), {}};
}

}  // namespace kittora
