#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/key_store_dpapi.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kittora-keystore-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    file_ = dir_ / "sub" / "credential.key";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file_bytes() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_, file_;
};

TEST_F(KeyStoreTest, CreatesASealedKeyOnceAndLoadsTheSameKeyAfterwards) {
  auto first = win32::load_or_create_credential_key_at(file_);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(fs::exists(file_));
  EXPECT_FALSE(fs::exists(file_.wstring() + L".tmp"));

  // The file is the sealed form, never the key's bytes.
  const std::string stored = file_bytes();
  const std::string raw(first.value().begin(), first.value().end());
  EXPECT_GT(stored.size(), raw.size());
  EXPECT_EQ(stored.find(raw), std::string::npos);

  auto second = win32::load_or_create_credential_key_at(file_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(file_bytes(), stored);
}

TEST_F(KeyStoreTest, AFileThatDoesNotUnsealIsNeverReplaced) {
  // Damaged, and the sealed bytes of a key cut short.
  auto made = win32::load_or_create_credential_key_at(dir_ / "good.key");
  ASSERT_TRUE(made.ok()) << made.error();
  std::ifstream good(dir_ / "good.key", std::ios::binary);
  std::string sealed((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  for (const std::string& bytes : {std::string("not a sealed key"), sealed.substr(0, sealed.size() / 2)}) {
    fs::create_directories(file_.parent_path());
    { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }

    auto loaded = win32::load_or_create_credential_key_at(file_);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("the credential key file cannot be read"), std::string::npos) << loaded.error();
    EXPECT_EQ(file_bytes(), bytes);
    EXPECT_FALSE(fs::exists(file_.wstring() + L".tmp"));
  }
}

TEST_F(KeyStoreTest, KeysDifferBetweenFiles) {
  auto a = win32::load_or_create_credential_key_at(dir_ / "a.key");
  auto b = win32::load_or_create_credential_key_at(dir_ / "b.key");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
}


// Several first starts at once: every one ends up with the key that is in
// the file, so nothing any of them saves becomes unreadable.
TEST_F(KeyStoreTest, FirstStartsAtOnceAllGetTheKeyThatIsKept) {
  constexpr int kStarts = 8;
  std::vector<Result<CredentialCipher::Key>> keys(kStarts, Error{"not run"});
  std::latch go(kStarts);
  std::vector<std::thread> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back([&, i] {
      go.arrive_and_wait();
      keys[i] = win32::load_or_create_credential_key_at(file_);
    });
  }
  for (auto& t : starts) t.join();
  auto kept = win32::load_or_create_credential_key_at(file_);
  ASSERT_TRUE(kept.ok()) << kept.error();
  for (const auto& key : keys) {
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(key.value(), kept.value());
  }
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "credential.key") << "left over: " << entry.path().string();
  }
}

}  // namespace
}  // namespace kittora
