#pragma once
// Whom the installer trusts: the system's certificate store and the
// publisher's key built into the program. Test builds and the headless
// harness may be pointed at a local release server instead, through
//   KITTORA_TEST_UPDATE_CA_FILE     a CA file the server's certificate chains to
//   KITTORA_TEST_UPDATE_PUBLIC_KEY  the hex public key its releases are signed with
// (both or neither; a key that is not 64 hexadecimal digits is ignored).
#include <string>

#include "updater/installer.h"

namespace kittora {

struct UpdateTrust {
  std::string ca_file;  // empty: the system's store
  PublicKey key{};
};

// The built-in trust, or the test hooks' when `test_hooks_allowed` and both are set.
UpdateTrust update_trust(bool test_hooks_allowed);

}  // namespace kittora
