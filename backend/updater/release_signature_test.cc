#include "updater/release_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"

namespace kittora {
namespace {

using testing::Bytes;
using testing::KeyPair;

const std::string kDigestHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kHeader = "KTSIG002\nplatform=linux-x86_64\nversion=3.3.0\nsize=2101248\nsha256=" + kDigestHex + "\n";

TEST(ReleaseSignature, AHeaderHasExactlyOneSpelling) {
  auto h = parse_release_header(kHeader);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->platform, "linux-x86_64");
  EXPECT_EQ(h->version, "3.3.0");
  EXPECT_EQ(h->size, 2101248u);
  EXPECT_EQ(h->sha256[1], 0x11);
  EXPECT_EQ(release_header_text(*h), kHeader);

  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::pair<const char*, std::string> refused[] = {
      {"the old format's marker", replaced(kHeader, "KTSIG002", "KTSIG001")},
      {"CR LF lines", replaced(replaced(kHeader, "\nversion", "\r\nversion"), "\nsize", "\r\nsize")},
      {"a leading zero", replaced(kHeader, "size=2101248", "size=02101248")},
      {"a sign", replaced(kHeader, "size=2101248", "size=+2101248")},
      {"a size too big for 64 bits", replaced(kHeader, "size=2101248", "size=18446744073709551616")},
      {"capital hex", replaced(kHeader, "aabb", "AABB")},
      {"a short digest", replaced(kHeader, "eeff\n", "ee\n")},
      {"fields out of order", "KTSIG002\nversion=3.3.0\nplatform=linux-x86_64\nsize=2101248\nsha256=" + kDigestHex + "\n"},
      {"a missing field", replaced(kHeader, "version=3.3.0\n", "")},
      {"an extra line", kHeader + "note=hi\n"},
      {"no final line break", kHeader.substr(0, kHeader.size() - 1)},
      {"a space", replaced(kHeader, "version=3.3.0", "version= 3.3.0")},
      {"a line break in the version", replaced(kHeader, "version=3.3.0", "version=3.3\n.0")},
      {"an empty version", replaced(kHeader, "version=3.3.0", "version=")},
      {"a capital platform", replaced(kHeader, "linux-x86_64", "Linux-x86_64")},
      {"a platform with a slash", replaced(kHeader, "linux-x86_64", "linux/x86_64")},
      {"a version too long", replaced(kHeader, "3.3.0", std::string(33, '9'))},
      {"empty", ""},
  };
  for (const auto& [name, text] : refused) EXPECT_FALSE(parse_release_header(text).has_value()) << name;
}

TEST(ReleaseSignature, OnlyTheKeysOwnSignatureOverTheWholeHeaderIsAccepted) {
  KeyPair keys, stranger;
  const ReleaseHeader header = *parse_release_header(kHeader);
  const std::string file = sign_release_header(header, keys.sk);
  ASSERT_EQ(file.size(), kHeader.size() + kSignatureBytes);
  EXPECT_EQ(file.substr(0, kHeader.size()), kHeader);

  auto verified = verified_release_header(file, keys.pk);
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(release_header_text(*verified), kHeader);

  EXPECT_FALSE(verified_release_header(file, stranger.pk).has_value());
  for (size_t at : {size_t{0}, kHeader.find("3.3.0"), kHeader.size() - 2, file.size() - 1}) {
    std::string changed = file;
    changed[at] ^= 1;
    EXPECT_FALSE(verified_release_header(changed, keys.pk).has_value()) << "byte " << at;
  }
  EXPECT_FALSE(verified_release_header(file.substr(0, file.size() - 1), keys.pk).has_value());
  EXPECT_FALSE(verified_release_header(file + "x", keys.pk).has_value());
  EXPECT_FALSE(verified_release_header(file.substr(kHeader.size()), keys.pk).has_value()) << "a signature alone";
  // A well-signed text that is not a header is still refused.
  ReleaseHeader odd = header;
  odd.version = "3.3.0\nextra=1";
  EXPECT_FALSE(verified_release_header(sign_release_header(odd, keys.sk), keys.pk).has_value());
}

TEST(ReleaseSignature, FileDigestReadsTheFileInPieces) {
  testing::TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{256 * 1024}, size_t{700 * 1024 + 3}}) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + i / 977);
    testing::write_bytes(dir.path() / "f", bytes);
    auto digest = file_digest(dir.path() / "f");
    ASSERT_TRUE(digest.ok()) << digest.error();
    Sha256 expected{};
    crypto_hash_sha256(expected.data(), bytes.data(), bytes.size());
    EXPECT_EQ(digest.value().size, size);
    EXPECT_EQ(digest.value().sha256, expected) << size;
  }
  EXPECT_FALSE(file_digest(dir.path() / "missing").ok());
}

}  // namespace
}  // namespace kittora
