#include "updater/curl_downloader.h"

#include <gtest/gtest.h>

#include <string>

#include "extensions/update_check.h"
#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"
#include "updater/testing/release_server.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

// The release server on 127.0.0.1, for the whole suite.
class CurlDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    fs::create_directories(dir_->path() / "root");
    release_ = testing::elf_program(3 * 1024 * 1024 + 123);
    testing::write_bytes(dir_->path() / "root" / "release", release_);
    server_ = new testing::ReleaseServer(dir_->path() / "root");
    ASSERT_TRUE(server_->started()) << "release server did not start";
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  static std::string https(const std::string& path) { return server_->https(path); }
  static std::string http(const std::string& path) { return server_->http(path); }

  CurlDownloadOptions trusting() const {
    CurlDownloadOptions o;
    o.ca_file = server_->cert().string();
    o.progress_interval = std::chrono::milliseconds(0);
    return o;
  }

  fs::path dest() const { return work_.path() / "staging"; }

  testing::TempDir work_;
  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::ReleaseServer* server_ = nullptr;
  static inline testing::Bytes release_;
};

TEST_F(CurlDownloaderTest, DownloadsWithGrowingProgress) {
  CurlDownloader downloader(trusting());
  std::vector<uint64_t> sizes;
  Status got = downloader.download(https("/files/release"), dest(), kMaxReleaseBytes, [&](uint64_t n) { sizes.push_back(n); });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(testing::read_bytes(dest()), release_);
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]);
  EXPECT_LE(sizes.back(), release_.size());
}

TEST_F(CurlDownloaderTest, FollowsHttpsRedirectsAndSendsItsUserAgent) {
  CurlDownloader downloader(trusting());
  Status got = downloader.download(https("/redirect?to=") + https("/ua"), dest(), kMaxReleaseBytes, [](uint64_t) {});
  ASSERT_TRUE(got.ok()) << got.error();
  const testing::Bytes body = testing::read_bytes(dest());
  EXPECT_EQ(std::string(body.begin(), body.end()), std::string("Nimbi-Updater/") + kCurrentVersion);
}

TEST_F(CurlDownloaderTest, FailsWithTheNetworkText) {
  struct Case {
    const char* name;
    std::string url;
    bool trust;
  };
  const Case cases[] = {
      {"404", https("/status/404"), true},
      {"redirect to http", https("/redirect?to=") + http("/files/release"), true},
      {"plain http", http("/files/release"), true},
      {"untrusted certificate", https("/files/release"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlDownloadOptions o = c.trust ? trusting() : CurlDownloadOptions{};
    CurlDownloader downloader(o);
    Status got = downloader.download(c.url, dest(), kMaxReleaseBytes, [](uint64_t) {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kDownloadFailed);
  }
}

TEST_F(CurlDownloaderTest, ABodyOverTheLimitIsCutOff) {
  CurlDownloader downloader(trusting());
  const uint64_t limit = 1024 * 1024;
  struct Case {
    const char* name;
    std::string url;
  };
  // With a stated length the transfer ends before the body; without one,
  // as soon as the limit is passed.
  const Case cases[] = {{"stated length", https("/files/release")}, {"unstated length", https("/unsized/release")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status got = downloader.download(c.url, dest(), limit, [](uint64_t) {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kSizeRejected);
    EXPECT_LE(fs::file_size(dest()), limit);
  }
  Status exact = downloader.download(https("/unsized/release"), dest(), release_.size(), [](uint64_t) {});
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(testing::read_bytes(dest()), release_);
}

TEST_F(CurlDownloaderTest, AStalledTransferEnds) {
  CurlDownloadOptions o = trusting();
  o.low_speed_limit = 2000;
  o.low_speed_time_s = 1;
  o.retries = 0;
  CurlDownloader downloader(o);
  Status got = downloader.download(https("/stall"), dest(), kMaxReleaseBytes, [](uint64_t) {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kDownloadFailed);
}

}  // namespace
}  // namespace kittora
