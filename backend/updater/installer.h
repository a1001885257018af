#pragma once
// The self-update installer: downloads a release and its signature file next
// to the running executable, checks them (size, program format, publisher
// signature over platform, version, size and SHA-256), swaps the release in
// with the old program kept as "<name>.old", and restarts.
//
// The logic here is platform-free; the download, the program-format check,
// the executable's path, the file operations of the swap and the spawn come
// through the interfaces below.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/shell.h"

namespace kittora {

inline constexpr const char* kStagingFileName = "nimbi_update_staging";
// The release's signature file is downloaded beside it under this name.
inline constexpr const char* kStagingSignatureName = "nimbi_update_staging.sig";
inline constexpr uint64_t kMinReleaseBytes = 2 * 1024 * 1024;
// No release is bigger: a download is cut off here (or at the size the
// update source states, when it states a smaller one).
inline constexpr uint64_t kMaxReleaseBytes = 512ull * 1024 * 1024;

inline constexpr const char* kUpdateRunning = "已有更新正在进行";
inline constexpr const char* kInvalidDownloadUrl = "无效的更新下载地址";
inline constexpr const char* kDownloadFailed = "下载新版失败，请检查网络或 Gitee 令牌权限";
inline constexpr const char* kDownloadMissing = "下载文件不存在";
inline constexpr const char* kSizeRejected =
    "下载的文件体积异常（可能被平台拦截或未登录），已取消替换以保护现有程序";
inline constexpr const char* kNotAProgram = "下载链接返回的不是有效的程序（可能是登录页或链接有误）";
inline constexpr const char* kNotAWindowsProgram = "下载链接返回的不是有效的 Windows 程序（可能是登录页或链接有误）";
inline constexpr const char* kBadSignature = "更新包签名无效，已取消替换以保护现有程序";
inline constexpr const char* kNotNewer = "更新包版本不高于当前版本，已取消更新";
inline constexpr const char* kPackageManaged = "此版本由系统软件包管理，请通过系统更新升级";
inline constexpr const char* kCannotReplace = "无法替换当前程序（请确保软件不在受保护的系统目录）: ";
inline constexpr const char* kWriteFailed = "写入新版程序失败，已自动回滚: ";

// Compares two version texts by their first three dot-separated numbers (one
// leading "v" or "V" ignored; a missing or non-numeric piece counts as 0):
// negative, zero or positive. "v3.10" is newer than "3.9.9".
int compare_versions(std::string_view a, std::string_view b);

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
  // 200 ms. Fails with kSizeRejected as soon as the body is known to exceed
  // `max_bytes`, with kDownloadFailed on any network or HTTP error.
  virtual Status download(const std::string& url, const std::filesystem::path& dest, uint64_t max_bytes,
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

  // The platform name release signatures carry for this build:
  // "linux-x86_64", "windows-x86_64", ...
  virtual std::string release_platform() = 0;
  // Whether the system's package manager installed `program`: such a program
  // is updated by the system, never replaced by the program itself.
  virtual bool package_managed(const std::filesystem::path& program) = 0;

  // File operations of the swap, each failing with the system's error text.
  // Whether a file may be renamed over the running program (POSIX: yes;
  // Windows refuses while the program runs, so it is moved aside first).
  virtual bool can_replace_running_program() = 0;
  // Renames `from` to `to`, replacing `to` when it exists.
  virtual Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Gives `existing` the second name `link`.
  virtual Status link_file(const std::filesystem::path& existing, const std::filesystem::path& link) = 0;
  // Writes the file's data, or the folder's entries, through to the disk.
  virtual Status flush_file(const std::filesystem::path& file) = 0;
  virtual Status flush_folder(const std::filesystem::path& folder) = 0;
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
  // `running_version` is the version of the program being replaced (this
  // build's own unless a test says otherwise).
  SelfUpdater(std::unique_ptr<Downloader> downloader, std::unique_ptr<UpdatePlatform> platform,
              EventSink& events, PublicKey publisher_key, std::string running_version = {});

  // Only one update runs at a time: try_begin() claims the run (false while
  // another holds it) and finish() releases it.
  bool try_begin();
  void finish();
  // Whether an update holds the run now. Thread: any.
  bool running() const { return running_.load(); }

  // Thread: a worker. Downloads (with the fallback address), checks and
  // swaps; the old program stays at the backup path. Nothing is replaced
  // unless every check passed; a failed download or check leaves no staging
  // file behind. A program installed by the package manager, or one whose
  // folder cannot take the new file, is refused before anything is
  // downloaded.
  Result<InstalledUpdate> download_and_install(const UpdateRequest& request);

  // Whether the running program belongs to the system's package manager
  // (asked once, then remembered). Thread: any.
  bool package_managed();

  // Removes whatever a broken-off update left in the program's folder.
  void discard_staging();

  // Starts the new program. When it cannot be started the swap is undone and
  // the error is returned; the caller then stays running.
  Status restart(const InstalledUpdate& installed);

  // The last steps after a download: size, program format, then the
  // signature file's header against the publisher's key, this platform, the
  // downloaded file's size and SHA-256, and the running version.
  Status verify_staged(const std::filesystem::path& staging, const std::filesystem::path& signature);

 private:
  Status download_and_verify(const std::string& url, const std::filesystem::path& staging,
                             const std::filesystem::path& signature, std::optional<uint64_t> expected);
  Status swap_in(const std::filesystem::path& staging, const std::filesystem::path& executable,
                 const std::filesystem::path& backup);
  void emit(const UpdateProgress& progress);

  std::unique_ptr<Downloader> downloader_;
  std::unique_ptr<UpdatePlatform> platform_;
  EventSink& events_;
  PublicKey key_;
  std::string running_version_;
  std::atomic<bool> running_{false};
  std::mutex package_mu_;
  std::optional<bool> package_managed_;
};

// The signature file's address for a release address: ".sig" appended to the
// address's path (before any query or fragment).
std::string signature_url(const std::string& release_url);

// Deletes "<executable>.old" left by the last update and the staging files a
// broken-off download left; every error is ignored.
void cleanup_old_exe_on_startup(UpdatePlatform& platform);

}  // namespace kittora
