#include "core/credential_cipher.h"

#include <sodium.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace kittora {
namespace {
constexpr std::string_view kPrefix = "enc:v1:";

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

CredentialCipher::CredentialCipher(const Key& key, std::vector<Key> older)
    : key_(key), older_(std::move(older)) {
  ensure_sodium();
}

bool CredentialCipher::is_sealed(const std::string& stored) {
  return std::string_view(stored).substr(0, kPrefix.size()) == kPrefix;
}

CredentialCipher::Key CredentialCipher::random_key() {
  ensure_sodium();
  Key key;
  crypto_secretbox_keygen(key.data());
  return key;
}

std::string CredentialCipher::seal(const std::string& plain) const {
  if (plain.empty()) return {};
  std::vector<uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out.data(),
                        key_.data());
  std::string b64(sodium_base64_encoded_len(out.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), out.data(), out.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.find('\0'));
  return std::string(kPrefix) + b64;
}

std::string CredentialCipher::open(const std::string& stored) const {
  return try_open(stored).value_or(std::string());
}

std::optional<std::string> CredentialCipher::try_open(const std::string& stored) const {
  if (!is_sealed(stored)) return stored;
  std::string_view b64 = std::string_view(stored).substr(kPrefix.size());
  std::vector<uint8_t> bin(b64.size());
  size_t len = 0;
  if (sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  auto opens_with = [&](const Key& key) {
    return crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()),
                                      bin.data() + crypto_secretbox_NONCEBYTES,
                                      len - crypto_secretbox_NONCEBYTES, bin.data(), key.data()) == 0;
  };
  if (opens_with(key_)) return plain;
  for (const Key& key : older_) {
    if (opens_with(key)) return plain;
  }
  return std::nullopt;
}

}  // namespace kittora
