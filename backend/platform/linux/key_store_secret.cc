// The credential key lives in the Secret Service (libsecret) when a session
// bus offers one; otherwise in a 0600 file under $XDG_CONFIG_HOME/<app-id>/.
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/app_identity.h"
#include "core/key_store.h"
#include "platform/linux/xdg_dirs.h"

namespace kittora {
namespace {

using Key = CredentialCipher::Key;

const SecretSchema* schema() {
  static const SecretSchema s = {"io.kittora.Kittora.CredentialKey",
                                 SECRET_SCHEMA_NONE,
                                 {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string to_hex(const Key& key) {
  std::string hex(key.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
  hex.pop_back();
  return hex;
}

bool from_hex(const std::string& hex, Key& key) {
  size_t len = 0;
  return sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) == 0 &&
         len == key.size();
}

class SecretServiceKeyring : public Keyring {
 public:
  Lookup find(Key& key) override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return Lookup::kUnreachable;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", "credentials", nullptr);
    if (error) {
      g_error_free(error);
      return Lookup::kUnreachable;
    }
    if (!found) return Lookup::kAbsent;
    bool ok = from_hex(found, key);
    secret_password_free(found);
    // An entry that is not a key is left alone; it must not be replaced.
    return ok ? Lookup::kFound : Lookup::kUnreachable;
  }
  bool store(const Key& key) override {
    GError* error = nullptr;
    const std::string hex = to_hex(key);
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Nimbi credentials key",
                                                 hex.c_str(), nullptr, &error, "purpose", "credentials", nullptr);
    if (error) g_error_free(error);
    return stored;
  }
};

enum class FileKey { kFound, kAbsent, kUnreadable };

FileKey read_key_file(const std::filesystem::path& path, Key& key) {
  if (path.empty()) return FileKey::kAbsent;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ec ? FileKey::kUnreadable : FileKey::kAbsent;
  std::ifstream in(path);
  std::string hex;
  if (in && std::getline(in, hex) && from_hex(hex, key)) return FileKey::kFound;
  return FileKey::kUnreadable;
}

Status write_key_file(const std::filesystem::path& path, const Key& key) {
  if (path.empty()) return Error{"no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)"};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{ec.message()};
  const std::string hex = to_hex(key) + "\n";
  // Created 0600 from the start, and never over an existing file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{std::strerror(errno)};
  bool written = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
  ::close(fd);
  if (!written) return Error{"could not write the credential key"};
  return {};
}

// Empty without a configuration folder: no key file is looked for or made.
std::filesystem::path key_file() {
  const std::filesystem::path base = xdg_config_home();
  return base.empty() ? base : base / kAppId / "credential.key";
}

}  // namespace

Result<CredentialKeys> find_or_create_credential_keys(Keyring& keyring, const std::filesystem::path& path) {
  Key in_keyring{}, in_file{};
  const Keyring::Lookup lookup = keyring.find(in_keyring);
  const FileKey file = read_key_file(path, in_file);
  // A file that exists but does not read as a key may be a key damaged or
  // still being written: never replace it.
  if (file == FileKey::kUnreadable && lookup != Keyring::Lookup::kFound) {
    return Error{"the credential key file cannot be read: " + path.string()};
  }
  if (lookup == Keyring::Lookup::kFound) {
    CredentialKeys keys{in_keyring, {}};
    // A file key from a start without the keyring may still open stored values.
    if (file == FileKey::kFound && in_file != in_keyring) keys.older.push_back(in_file);
    return keys;
  }
  if (file == FileKey::kFound) {
    // Moved into the keyring when it takes it; the file goes only once it has.
    if (lookup == Keyring::Lookup::kAbsent && keyring.store(in_file)) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    return CredentialKeys{in_file, {}};
  }
  Key fresh = CredentialCipher::random_key();
  if (lookup == Keyring::Lookup::kAbsent && keyring.store(fresh)) return CredentialKeys{fresh, {}};
  if (Status written = write_key_file(path, fresh); !written) return Error{written.error()};
  return CredentialKeys{fresh, {}};
}

Result<CredentialKeys> load_or_create_credential_key() {
  SecretServiceKeyring keyring;
  return find_or_create_credential_keys(keyring, key_file());
}

}  // namespace kittora
