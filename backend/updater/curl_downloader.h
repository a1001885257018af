#pragma once
// Downloads over https with libcurl: redirects followed only to https, two
// retries on transient failures, a 15-second connect time-out, a stalled
// transfer ended by a low-speed limit, and a body cut off at a size limit.
#include <chrono>
#include <string>

#include "updater/installer.h"

namespace kittora {

struct CurlDownloadOptions {
  // Trusted certificates; empty means the system's store.
  std::string ca_file;
  long connect_timeout_s = 15;
  // A transfer slower than this many bytes per second for low_speed_time_s fails.
  long low_speed_limit = 1024;
  long low_speed_time_s = 30;
  int retries = 2;
  std::chrono::milliseconds progress_interval{200};
  std::string user_agent;  // empty: "Nimbi-Updater/<version>"
};

class CurlDownloader final : public Downloader {
 public:
  explicit CurlDownloader(CurlDownloadOptions options = {});
  Status download(const std::string& url, const std::filesystem::path& dest, uint64_t max_bytes,
                  const std::function<void(uint64_t)>& on_bytes) override;

 private:
  CurlDownloadOptions options_;
};

}  // namespace kittora
