#include "updater/release_signature.h"

#include <sodium.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/file_open.h"

namespace kittora {

namespace {

bool all_of(std::string_view text, size_t max, bool (*allowed)(char)) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

bool lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string hex(const Sha256& digest) {
  char out[sizeof(Sha256) * 2 + 1];
  sodium_bin2hex(out, sizeof out, digest.data(), digest.size());
  return out;
}

// The value of line `key=value\n` at `at`, moving `at` past it.
std::optional<std::string_view> field(std::string_view text, size_t& at, std::string_view key) {
  const size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at, end - at);
  at = end + 1;
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') return std::nullopt;
  return line.substr(key.size() + 1);
}

bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

bool valid_release_platform(std::string_view platform) {
  return all_of(platform, 32, [](char c) { return lower_alnum(c) || c == '_' || c == '-'; });
}

bool valid_release_version(std::string_view version) {
  return all_of(version, 32, [](char c) {
    return lower_alnum(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
  });
}

std::string release_header_text(const ReleaseHeader& h) {
  std::string text(kSignatureMagic);
  text += "\nplatform=" + h.platform;
  text += "\nversion=" + h.version;
  text += "\nsize=" + std::to_string(h.size);
  text += "\nsha256=" + hex(h.sha256) + "\n";
  return text;
}

std::optional<ReleaseHeader> parse_release_header(std::string_view text) {
  if (text.size() > kMaxSignatureFileBytes || text.substr(0, kSignatureMagic.size() + 1) != std::string(kSignatureMagic) + "\n") {
    return std::nullopt;
  }
  size_t at = kSignatureMagic.size() + 1;
  const auto platform = field(text, at, "platform");
  const auto version = field(text, at, "version");
  const auto size = field(text, at, "size");
  const auto digest = field(text, at, "sha256");
  if (!platform || !version || !size || !digest) return std::nullopt;
  ReleaseHeader h;
  h.platform = std::string(*platform);
  h.version = std::string(*version);
  if (!valid_release_platform(h.platform) || !valid_release_version(h.version)) return std::nullopt;
  const auto parsed = std::from_chars(size->data(), size->data() + size->size(), h.size);
  if (parsed.ec != std::errc() || parsed.ptr != size->data() + size->size()) return std::nullopt;
  if (digest->size() != h.sha256.size() * 2) return std::nullopt;
  size_t written = 0;
  if (sodium_hex2bin(h.sha256.data(), h.sha256.size(), digest->data(), digest->size(), nullptr, &written, nullptr) != 0 ||
      written != h.sha256.size()) {
    return std::nullopt;
  }
  // One spelling only: no leading zeros, no capital hex digits, nothing after.
  if (release_header_text(h) != text) return std::nullopt;
  return h;
}

std::string sign_release_header(const ReleaseHeader& header, const unsigned char* secret_key) {
  if (!sodium_ready()) return {};
  std::string file = release_header_text(header);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(), secret_key);
  file.append(reinterpret_cast<const char*>(sig), sizeof sig);
  return file;
}

std::optional<ReleaseHeader> verified_release_header(std::string_view sig_file, const PublicKey& key) {
  static_assert(crypto_sign_BYTES == kSignatureBytes);
  if (!sodium_ready() || sig_file.size() <= kSignatureBytes || sig_file.size() > kMaxSignatureFileBytes) {
    return std::nullopt;
  }
  const std::string_view header = sig_file.substr(0, sig_file.size() - kSignatureBytes);
  const auto* sig = reinterpret_cast<const unsigned char*>(sig_file.data() + header.size());
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(header.data()), header.size(),
                                  key.data()) != 0) {
    return std::nullopt;
  }
  return parse_release_header(header);
}

Result<FileDigest> file_digest(const std::filesystem::path& file) {
  if (!sodium_ready()) return Error{"libsodium cannot start"};
  std::FILE* in = open_file(file, "rb");
  if (!in) return Error{std::generic_category().message(errno)};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  FileDigest digest;
  std::vector<unsigned char> piece(256 * 1024);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), in);
    crypto_hash_sha256_update(&state, piece.data(), n);
    digest.size += n;
    if (n < piece.size()) break;
  }
  const bool failed = std::ferror(in) != 0;
  const int read_errno = errno;
  std::fclose(in);
  if (failed) return Error{std::generic_category().message(read_errno)};
  crypto_hash_sha256_final(&state, digest.sha256.data());
  return digest;
}

}  // namespace kittora
