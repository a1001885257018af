// sign-release: makes the publisher's key pair and signs release files.
//
//   sign-release keygen SECRET_FILE        writes a new secret key (mode 0600) and
//                                          prints the public key for publisher_key.h
//   sign-release pubkey SECRET_FILE        prints the public key of a secret key
//   sign-release sign SECRET_FILE IN OUT   writes OUT = IN + signature + "KTSIG001"
//
// The secret key file never belongs in the repository.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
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

int sign(const char* key_path, const char* in_path, const char* out_path) {
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (!read_secret(key_path, sk)) return fail(std::string("cannot read a secret key from ") + key_path);
  std::vector<unsigned char> program;
  if (!read_file(in_path, program)) return fail(std::string("cannot read ") + in_path);
  const auto& marker = kittora::kSignatureMarker;
  if (program.size() >= marker.size() &&
      std::equal(marker.begin(), marker.end(), program.end() - static_cast<long>(marker.size()))) {
    return fail(std::string(in_path) + " is already signed");
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, program.data(), program.size(), sk);
  sodium_memzero(sk, sizeof sk);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  out.write(reinterpret_cast<const char*>(sig), sizeof sig);
  out.write(marker.data(), static_cast<std::streamsize>(marker.size()));
  out.close();
  if (!out) return fail(std::string("cannot write ") + out_path);
  struct stat st {};
  if (::stat(in_path, &st) == 0) (void)::chmod(out_path, st.st_mode & 07777);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen" && argc == 3) return keygen(argv[2]);
  if (cmd == "pubkey" && argc == 3) return pubkey(argv[2]);
  if (cmd == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: sign-release keygen SECRET_FILE\n"
               "       sign-release pubkey SECRET_FILE\n"
               "       sign-release sign SECRET_FILE IN OUT\n");
  return 2;
}
