// The credential key is found wherever it is and never replaced by a new one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "core/key_store.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using Key = CredentialCipher::Key;

class FakeKeyring : public Keyring {
 public:
  Lookup find(Key& key) override {
    if (!reachable) return Lookup::kUnreachable;
    if (!held) return Lookup::kAbsent;
    key = *held;
    return Lookup::kFound;
  }
  bool store(const Key& key) override {
    if (!reachable || refuses_store) return false;
    held = key;
    ++stores;
    return true;
  }
  bool reachable = true;
  bool refuses_store = false;
  std::optional<Key> held;
  int stores = 0;
};

Key key_of(uint8_t fill) {
  Key k{};
  k.fill(fill);
  return k;
}

void write_file_key(const std::filesystem::path& path, const Key& key) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path);
  for (uint8_t b : key) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    out << hex;
  }
  out << "\n";
}

class KeyStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "config" / "credential.key"; }
  testing::TempDir dir;
  FakeKeyring keyring;
};

TEST_F(KeyStoreTest, AFileKeyMovesIntoAKeyringThatAppearsLater) {
  write_file_key(file(), key_of(3));
  auto keys = find_or_create_credential_keys(keyring, file());
  ASSERT_TRUE(keys.ok()) << keys.error();
  EXPECT_EQ(keys.value().key, key_of(3));
  ASSERT_TRUE(keyring.held);
  EXPECT_EQ(*keyring.held, key_of(3));
  EXPECT_FALSE(std::filesystem::exists(file()));
  // The next start finds the same key in the keyring.
  auto again = find_or_create_credential_keys(keyring, file());
  EXPECT_EQ(again.value().key, key_of(3));
  EXPECT_EQ(keyring.stores, 1);
}

TEST_F(KeyStoreTest, AFileKeyStaysWhenTheKeyringIsUnreachableOrRefusesIt) {
  write_file_key(file(), key_of(4));
  keyring.reachable = false;
  EXPECT_EQ(find_or_create_credential_keys(keyring, file()).value().key, key_of(4));
  keyring.reachable = true;
  keyring.refuses_store = true;
  EXPECT_EQ(find_or_create_credential_keys(keyring, file()).value().key, key_of(4));
  EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(KeyStoreTest, ANewKeyIsMadeOnlyWhenNoneExistsAnywhere) {
  auto first = find_or_create_credential_keys(keyring, file());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(keyring.held);
  EXPECT_EQ(*keyring.held, first.value().key);
  EXPECT_FALSE(std::filesystem::exists(file()));

  // No keyring at all: a 0600 file, found again on the next start.
  FakeKeyring none;
  none.reachable = false;
  auto made = find_or_create_credential_keys(none, file());
  ASSERT_TRUE(made.ok());
  struct stat st {};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(find_or_create_credential_keys(none, file()).value().key, made.value().key);
}

TEST_F(KeyStoreTest, AFileKeyMadeWhileTheKeyringWasAwayStillOpensValues) {
  keyring.held = key_of(5);
  write_file_key(file(), key_of(6));  // made during a start that could not reach the keyring
  auto keys = find_or_create_credential_keys(keyring, file());
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys.value().key, key_of(5));
  ASSERT_EQ(keys.value().older.size(), 1u);
  EXPECT_EQ(keys.value().older[0], key_of(6));

  CredentialCipher file_cipher(key_of(6));
  CredentialCipher both(keys.value().key, keys.value().older);
  EXPECT_EQ(both.open(file_cipher.seal("token")), "token");
}

TEST_F(KeyStoreTest, ADamagedKeyFileIsNeverReplaced) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << "not a key\n";
  EXPECT_FALSE(find_or_create_credential_keys(keyring, file()).ok());
  EXPECT_FALSE(keyring.held);
  std::ifstream in(file());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "not a key");
}

}  // namespace
}  // namespace kittora
