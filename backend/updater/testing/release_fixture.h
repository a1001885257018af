#pragma once
// Release files for the installer's tests: ELF headers of this build or
// another machine, and their signature files made with a test key pair.
#include <elf.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/update_platform_linux.h"
#include "updater/installer.h"
#include "updater/release_signature.h"

namespace kittora::testing {

using Bytes = std::vector<unsigned char>;

struct KeyPair {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};
  KeyPair() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk);
  }
};

// `size` bytes starting with an ELF header for `machine` (this build's by default).
inline Bytes elf_program(size_t size, uint16_t machine = this_build_elf_target().machine, unsigned char fill = 0x90) {
  Bytes b(size, fill);
  const ElfTarget t = this_build_elf_target();
  const unsigned char ident[] = {0x7f, 'E', 'L', 'F', t.elf_class, t.data, EV_CURRENT};
  std::copy(std::begin(ident), std::end(ident), b.begin());
  b[16] = ET_DYN;
  b[17] = 0;
  b[18] = static_cast<unsigned char>(machine & 0xff);
  b[19] = static_cast<unsigned char>(machine >> 8);
  return b;
}

inline uint16_t other_machine() { return this_build_elf_target().machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64; }

// The header that describes `release` truthfully.
inline ReleaseHeader header_of(const Bytes& release, std::string version,
                               std::string platform = release_platform_name(this_build_elf_target())) {
  ReleaseHeader h{std::move(platform), std::move(version), release.size(), {}};
  crypto_hash_sha256(h.sha256.data(), release.data(), release.size());
  return h;
}

// The .sig file for `header`.
inline Bytes signature_file(const ReleaseHeader& header, const KeyPair& keys) {
  const std::string file = sign_release_header(header, keys.sk);
  return Bytes(file.begin(), file.end());
}

// The .sig file that describes `release` truthfully as `version`.
inline Bytes signature_for(const Bytes& release, const KeyPair& keys, std::string version = "9.9.9") {
  return signature_file(header_of(release, std::move(version)), keys);
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kittora::testing
