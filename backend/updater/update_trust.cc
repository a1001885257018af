#include "updater/update_trust.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "updater/publisher_key.h"

namespace kittora {

UpdateTrust update_trust(bool test_hooks_allowed) {
  UpdateTrust trust{{}, kPublisherKey};
  if (!test_hooks_allowed) return trust;
  const char* ca = std::getenv("KITTORA_TEST_UPDATE_CA_FILE");
  const char* hex = std::getenv("KITTORA_TEST_UPDATE_PUBLIC_KEY");
  if (!ca || !*ca || !hex || std::strlen(hex) != trust.key.size() * 2 || sodium_init() < 0) return trust;
  PublicKey parsed{};
  size_t written = 0;
  if (sodium_hex2bin(parsed.data(), parsed.size(), hex, std::strlen(hex), nullptr, &written, nullptr) != 0 ||
      written != parsed.size()) {
    return trust;
  }
  return {ca, parsed};
}

}  // namespace kittora
