#pragma once
// The self-update installer: downloads a release next to the running
// executable, checks it (size, program format, publisher signature), swaps it
// in with the old program kept as "<name>.old", and restarts.
//
// The logic here is platform-free; the download, the program-format check,
// the executable's path and the spawn come through the interfaces below.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/shell.h"

namespace kittora {

inline constexpr const char* kStagingFileName = "nimbi_update_staging";
inline constexpr uint64_t kMinReleaseBytes = 2 * 1024 * 1024;

inline constexpr const char* kUpdateRunning = "已有更新正在进行";
inline constexpr const char* kInvalidDownloadUrl = "无效的更新下载地址";
inline constexpr const char* kDownloadFailed = "下载新版失败，请检查网络或 Gitee 令牌权限";
inline constexpr const char* kDownloadMissing = "下载文件不存在";
inline constexpr const char* kSizeRejected =
    "下载的文件体积异常（可能被平台拦截或未登录），已取消替换以保护现有程序";
inline constexpr const char* kNotAProgram = "下载链接返回的不是有效的程序（可能是登录页或链接有误）";
inline constexpr const char* kNotAWindowsProgram = "下载链接返回的不是有效的 Windows 程序（可能是登录页或链接有误）";
inline constexpr const char* kBadSignature = "更新包签名无效，已取消替换以保护现有程序";

// One `update-progress` payload.
struct UpdateProgress {
  std::string stage;  // "downloading", "verifying", "installing"
  std::string message;
  std::optional<uint32_t> percent;
  std::optional<uint64_t> downloaded_bytes;
  std::optional<uint64_t> total_bytes;
};
std::string update_progress_json(const UpdateProgress& progress);

// The "downloading" payload for `received` bytes of an optional expected size:
// percent held to 0–99 and sizes in MB with one decimal.
UpdateProgress download_progress(uint64_t received, std::optional<uint64_t> expected);

class Downloader {
 public:
  virtual ~Downloader() = default;
  // Writes the body at `url` into `dest` (created or truncated) and calls
  // on_bytes with the bytes received so far as they grow, at most once per
  // 200 ms. Fails with kDownloadFailed on any network or HTTP error.
  virtual Status download(const std::string& url, const std::filesystem::path& dest,
                          const std::function<void(uint64_t)>& on_bytes) = 0;
};

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;
  // The running program's own file.
  virtual Result<std::filesystem::path> executable_path() = 0;
  // Whether the file begins like a program this build can run; an open or
  // read failure is the error text.
  virtual Result<bool> is_program(const std::filesystem::path& file) = 0;
  // What the user reads when the download is no such program; Windows names
  // itself ("有效的 Windows 程序"), other platforms say "有效的程序".
  virtual const char* not_a_program_text() const { return kNotAProgram; }
  // Starts the program with no arguments; fails with the system's error text
  // when it cannot be started.
  virtual Status spawn(const std::filesystem::path& program) = 0;
};

using PublicKey = std::array<unsigned char, 32>;

struct UpdateRequest {
  std::string download_url;
  std::optional<std::string> fallback_url;
  std::optional<uint64_t> expected_size;
};

// Where the swap left things, for the restart (and its rollback).
struct InstalledUpdate {
  std::filesystem::path executable;
  std::filesystem::path backup;
};

std::filesystem::path old_backup_path(const std::filesystem::path& executable);

class SelfUpdater {
 public:
  SelfUpdater(std::unique_ptr<Downloader> downloader, std::unique_ptr<UpdatePlatform> platform,
              EventSink& events, PublicKey publisher_key);

  // Only one update runs at a time: try_begin() claims the run (false while
  // another holds it) and finish() releases it.
  bool try_begin();
  void finish();

  // Thread: a worker. Downloads (with the fallback address), checks and
  // swaps; the old program stays at the backup path. Nothing is replaced
  // unless every check passed; a failed download or check leaves no staging
  // file behind.
  Result<InstalledUpdate> download_and_install(const UpdateRequest& request);

  // Starts the new program. When it cannot be started the swap is undone and
  // the error is returned; the caller then stays running.
  Status restart(const InstalledUpdate& installed);

  // The last steps after a download: size, program format, signature.
  Status verify_staged(const std::filesystem::path& staging);

 private:
  Status download_and_verify(const std::string& url, const std::filesystem::path& staging,
                             std::optional<uint64_t> expected);
  void emit(const UpdateProgress& progress);

  std::unique_ptr<Downloader> downloader_;
  std::unique_ptr<UpdatePlatform> platform_;
  EventSink& events_;
  PublicKey key_;
  std::atomic<bool> running_{false};
};

// Deletes "<executable>.old" left by the last update; every error is ignored.
void cleanup_old_exe_on_startup(UpdatePlatform& platform);

}  // namespace kittora
