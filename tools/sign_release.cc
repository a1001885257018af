// sign-release: makes the publisher's key pair and signs release files.
//
//   sign-release keygen SECRET_FILE     writes a new secret key (mode 0600) and
//                                       prints the public key for publisher_key.h
//   sign-release pubkey SECRET_FILE     prints the public key of a secret key
//   sign-release sign SECRET_FILE RELEASE_FILE PLATFORM VERSION
//                                       writes RELEASE_FILE.sig: the signed header
//                                       naming PLATFORM (linux-x86_64,
//                                       windows-x86_64), VERSION, and the release
//                                       file's size and SHA-256 (release_signature.h)
//
// The secret key file never belongs in the repository.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/release_signature.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "sign-release: %s\n", message.c_str());
  return 1;
}

bool read_file(const char* path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool read_secret(const char* path, unsigned char (&sk)[crypto_sign_SECRETKEYBYTES]) {
  std::vector<unsigned char> bytes;
  if (!read_file(path, bytes) || bytes.size() != crypto_sign_SECRETKEYBYTES) return false;
  std::copy(bytes.begin(), bytes.end(), sk);
  sodium_memzero(bytes.data(), bytes.size());
  return true;
}

void print_public(const unsigned char* pk) {
  char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, pk, crypto_sign_PUBLICKEYBYTES);
  std::printf("public key: %s\n", hex);
  std::printf("initializer:");
  for (size_t i = 0; i < crypto_sign_PUBLICKEYBYTES; ++i) std::printf("%s0x%02x", i ? ", " : " ", pk[i]);
  std::printf("\n");
}

int keygen(const char* path) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return fail(std::string("cannot create ") + path + " (it must not exist yet)");
  const bool written = ::write(fd, sk, sizeof sk) == static_cast<ssize_t>(sizeof sk);
  sodium_memzero(sk, sizeof sk);
  if (::close(fd) != 0 || !written) return fail(std::string("cannot write ") + path);
  print_public(pk);
  return 0;
}

int pubkey(const char* path) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (!read_secret(path, sk)) return fail(std::string("cannot read a secret key from ") + path);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, sk);
  sodium_memzero(sk, sizeof sk);
  print_public(pk);
  return 0;
}

int sign(const char* key_path, const char* release_path, const char* platform, const char* version) {
  if (!kittora::valid_release_platform(platform)) {
    return fail(std::string("not a platform name: ") + platform + " (e.g. linux-x86_64, windows-x86_64)");
  }
  if (!kittora::valid_release_version(version)) return fail(std::string("not a version: ") + version);
  auto digest = kittora::file_digest(release_path);
  if (!digest) return fail(std::string("cannot read ") + release_path + ": " + digest.error());
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (!read_secret(key_path, sk)) return fail(std::string("cannot read a secret key from ") + key_path);
  kittora::ReleaseHeader header{platform, version, digest.value().size, digest.value().sha256};
  const std::string sig_file = kittora::sign_release_header(header, sk);
  sodium_memzero(sk, sizeof sk);
  const std::string out_path = std::string(release_path) + ".sig";
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(sig_file.data(), static_cast<std::streamsize>(sig_file.size()));
  out.close();
  if (!out || sig_file.empty()) return fail("cannot write " + out_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen" && argc == 3) return keygen(argv[2]);
  if (cmd == "pubkey" && argc == 3) return pubkey(argv[2]);
  if (cmd == "sign" && argc == 6) return sign(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr,
               "usage: sign-release keygen SECRET_FILE\n"
               "       sign-release pubkey SECRET_FILE\n"
               "       sign-release sign SECRET_FILE RELEASE_FILE PLATFORM VERSION\n");
  return 2;
}
