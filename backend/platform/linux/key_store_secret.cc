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

#include "core/key_store.h"
#include "lib/app.h"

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

bool try_secret_service(Key& key) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", "credentials", nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  if (found) {
    bool ok = from_hex(found, key);
    secret_password_free(found);
    return ok;
  }
  key = CredentialCipher::random_key();
  const std::string hex = to_hex(key);
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Nimbi credentials key",
                                               hex.c_str(), nullptr, &error, "purpose", "credentials", nullptr);
  if (error) g_error_free(error);
  return stored;
}

std::filesystem::path key_file() {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  }
  return base / kAppId / "credential.key";
}

}  // namespace

Result<Key> load_or_create_credential_key() {
  Key key{};
  if (try_secret_service(key)) return key;

  const std::filesystem::path path = key_file();
  {
    std::ifstream in(path);
    std::string hex;
    if (in && std::getline(in, hex) && from_hex(hex, key)) return key;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{ec.message()};
  key = CredentialCipher::random_key();
  const std::string hex = to_hex(key) + "\n";
  // Created 0600 from the start: the key is never readable by others.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{std::strerror(errno)};
  bool written = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
  ::close(fd);
  if (!written) return Error{"could not write the credential key"};
  return key;
}

}  // namespace kittora
