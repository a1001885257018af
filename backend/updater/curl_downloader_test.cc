#include "updater/curl_downloader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "extensions/update_check.h"
#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;

// The release server (https with a certificate made here, trusted only
// through the downloader's CA option) on 127.0.0.1, for the whole suite.
class CurlDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const fs::path d = dir_->path();
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" + (d / "key.pem").string() + "' -out '" + (d / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    fs::create_directories(d / "root");
    release_ = testing::elf_program(3 * 1024 * 1024 + 123);
    testing::write_bytes(d / "root" / "release", release_);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = fork();
    if (server_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(KITTORA_SOURCE_DIR) + "/backend/updater/testing/release_server.py";
      execlp("python3", "python3", script.c_str(), "--cert", (d / "cert.pem").c_str(), "--key", (d / "key.pem").c_str(),
             "--root", (d / "root").c_str(), "--http", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    int port = 0;
    ASSERT_EQ(std::fscanf(lines, "https %d\nhttp %d", &https_port_, &port), 2) << "release server did not start";
    http_port_ = port;
    fclose(lines);
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    delete dir_;
  }

  static std::string https(const std::string& path) { return "https://127.0.0.1:" + std::to_string(https_port_) + path; }
  static std::string http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(http_port_) + path; }

  CurlDownloadOptions trusting() const {
    CurlDownloadOptions o;
    o.ca_file = (dir_->path() / "cert.pem").string();
    o.progress_interval = std::chrono::milliseconds(0);
    return o;
  }

  fs::path dest() const { return work_.path() / "staging"; }

  testing::TempDir work_;
  static inline testing::TempDir* dir_ = nullptr;
  static inline pid_t server_ = -1;
  static inline int https_port_ = 0;
  static inline int http_port_ = 0;
  static inline testing::Bytes release_;
};

TEST_F(CurlDownloaderTest, DownloadsWithGrowingProgress) {
  CurlDownloader downloader(trusting());
  std::vector<uint64_t> sizes;
  Status got = downloader.download(https("/files/release"), dest(), [&](uint64_t n) { sizes.push_back(n); });
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(testing::read_bytes(dest()), release_);
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]);
  EXPECT_LE(sizes.back(), release_.size());
}

TEST_F(CurlDownloaderTest, FollowsHttpsRedirectsAndSendsItsUserAgent) {
  CurlDownloader downloader(trusting());
  Status got = downloader.download(https("/redirect?to=") + https("/ua"), dest(), [](uint64_t) {});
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
    Status got = downloader.download(c.url, dest(), [](uint64_t) {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kDownloadFailed);
  }
}

TEST_F(CurlDownloaderTest, AStalledTransferEnds) {
  CurlDownloadOptions o = trusting();
  o.low_speed_limit = 2000;
  o.low_speed_time_s = 1;
  o.retries = 0;
  CurlDownloader downloader(o);
  Status got = downloader.download(https("/stall"), dest(), [](uint64_t) {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), kDownloadFailed);
}

}  // namespace
}  // namespace kittora
