#include "updater/curl_downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/file_open.h"
#include "core/version.h"

namespace kittora {

namespace {

struct Transfer {
  std::FILE* file = nullptr;
  uint64_t written = 0;
  uint64_t max_bytes = 0;
  bool too_big = false;
  uint64_t reported = 0;
  std::chrono::steady_clock::time_point last_report{};
  std::chrono::milliseconds interval{200};
  const std::function<void(uint64_t)>* on_bytes = nullptr;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (bytes > t.max_bytes - t.written) {  // ends the transfer: more than any release
    t.too_big = true;
    return 0;
  }
  if (std::fwrite(data, 1, bytes, t.file) != bytes) return 0;  // aborts the transfer
  t.written += bytes;
  return bytes;
}

// Reports the bytes on disk when they changed, at most once per interval.
int on_transfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (t.written > 0 && t.written != t.reported && now - t.last_report >= t.interval) {
    t.reported = t.written;
    t.last_report = now;
    (*t.on_bytes)(t.written);
  }
  return 0;
}

bool transient(CURLcode code, long status) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return true;
    case CURLE_HTTP_RETURNED_ERROR:
      return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
             status == 504;
    default:
      return false;
  }
}

}  // namespace

CurlDownloader::CurlDownloader(CurlDownloadOptions options) : options_(std::move(options)) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (options_.user_agent.empty()) options_.user_agent = std::string("Nimbi-Updater/") + kCurrentVersion;
}

Status CurlDownloader::download(const std::string& url, const std::filesystem::path& dest, uint64_t max_bytes,
                                const std::function<void(uint64_t)>& on_bytes) {
  std::chrono::seconds wait{1};
  for (int attempt = 0;; ++attempt) {
    Transfer t;
    t.interval = options_.progress_interval;
    t.on_bytes = &on_bytes;
    t.max_bytes = max_bytes;
    t.file = open_file(dest, "wb");
    if (!t.file) return Error{kDownloadFailed};

    CURL* curl = curl_easy_init();
    if (!curl) {
      std::fclose(t.file);
      return Error{kDownloadFailed};
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // A stated length over the limit ends the transfer before the body; an
    // unstated one is counted as it arrives (write_body).
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(max_bytes, INT64_MAX)));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_s);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_limit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.low_speed_time_s);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    const bool closed = std::fclose(t.file) == 0;
    if (code == CURLE_OK && closed) return Status::success();
    if (t.too_big || code == CURLE_FILESIZE_EXCEEDED) return Error{kSizeRejected};
    if (attempt >= options_.retries || !transient(code, status)) return Error{kDownloadFailed};
    std::this_thread::sleep_for(wait);  // back off before the next try, as curl --retry does
    wait *= 2;
  }
}

}  // namespace kittora
