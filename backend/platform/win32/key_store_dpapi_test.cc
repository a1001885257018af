#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

TEST_F(KeyStoreTest, ADamagedFileIsReplacedByANewKeyThatLoadsAgain) {
  fs::create_directories(file_.parent_path());
  { std::ofstream(file_, std::ios::binary) << "not a sealed key"; }

  auto made = win32::load_or_create_credential_key_at(file_);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_NE(file_bytes(), "not a sealed key");
  auto loaded = win32::load_or_create_credential_key_at(file_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), made.value());
}

TEST_F(KeyStoreTest, KeysDifferBetweenFiles) {
  auto a = win32::load_or_create_credential_key_at(dir_ / "a.key");
  auto b = win32::load_or_create_credential_key_at(dir_ / "b.key");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace kittora
