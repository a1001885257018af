#include "updater/installer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/json.h"
#include "updater/release_signature.h"

namespace kittora {

namespace {

std::string trim_text(const std::string& text) {
  const char* ws = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

std::string megabytes(uint64_t bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return out;
}

Json optional_json(const std::optional<uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::string update_progress_json(const UpdateProgress& p) {
  return Json{
      {"stage", p.stage},
      {"message", p.message},
      {"percent", p.percent ? Json(*p.percent) : Json(nullptr)},
      {"downloadedBytes", optional_json(p.downloaded_bytes)},
      {"totalBytes", optional_json(p.total_bytes)},
  }
      .dump();
}

UpdateProgress download_progress(uint64_t received, std::optional<uint64_t> expected) {
  UpdateProgress p{"downloading", {}, std::nullopt, received, std::nullopt};
  if (expected && *expected > 0) {
    const double share = static_cast<double>(received) * 100.0 / static_cast<double>(*expected);
    const auto percent = static_cast<uint32_t>(std::lround(std::clamp(share, 0.0, 99.0)));
    p.percent = percent;
    p.total_bytes = *expected;
    p.message = "正在下载新版... " + std::to_string(percent) + "% (" + megabytes(received) + " / " +
                megabytes(*expected) + " MB)";
  } else {
    p.message = "正在下载新版... " + megabytes(received) + " MB";
  }
  return p;
}

std::filesystem::path old_backup_path(const std::filesystem::path& executable) {
  std::filesystem::path backup = executable;
  backup += ".old";
  return backup;
}

SelfUpdater::SelfUpdater(std::unique_ptr<Downloader> downloader, std::unique_ptr<UpdatePlatform> platform,
                         EventSink& events, PublicKey publisher_key)
    : downloader_(std::move(downloader)), platform_(std::move(platform)), events_(events), key_(publisher_key) {}

bool SelfUpdater::try_begin() {
  bool expected = false;
  return running_.compare_exchange_strong(expected, true);
}

void SelfUpdater::finish() { running_.store(false); }

void SelfUpdater::emit(const UpdateProgress& progress) {
  events_.emit("update-progress", update_progress_json(progress));
}

Status SelfUpdater::verify_staged(const std::filesystem::path& staging) {
  std::error_code ec;
  if (!std::filesystem::exists(staging, ec)) return Error{kDownloadMissing};
  const uintmax_t size = std::filesystem::file_size(staging, ec);
  if (ec) {
    remove_quietly(staging);
    return Error{ec.message()};
  }
  if (size < kMinReleaseBytes) {
    remove_quietly(staging);
    return Error{kSizeRejected};
  }
  auto program = platform_->is_program(staging);
  if (!program) {
    remove_quietly(staging);
    return Error{program.error()};
  }
  if (!program.value()) {
    remove_quietly(staging);
    return Error{platform_->not_a_program_text()};
  }
  auto signed_ok = release_signature_valid(staging, key_);
  if (!signed_ok || !signed_ok.value()) {
    // Unreadable counts as unverified: nothing unchecked may stay behind.
    remove_quietly(staging);
    return Error{kBadSignature};
  }
  return Status::success();
}

Status SelfUpdater::download_and_verify(const std::string& url, const std::filesystem::path& staging,
                                        std::optional<uint64_t> expected) {
  remove_quietly(staging);
  Status got = downloader_->download(url, staging, [this, expected](uint64_t bytes) {
    if (bytes > 0) emit(download_progress(bytes, expected));
  });
  if (!got) {
    remove_quietly(staging);
    return got;
  }
  emit({"verifying", "正在校验安装包完整性...", 100, expected, expected});
  return verify_staged(staging);
}

Result<InstalledUpdate> SelfUpdater::download_and_install(const UpdateRequest& request) {
  const std::string url = trim_text(request.download_url);
  if (!is_https(url)) return Error{kInvalidDownloadUrl};

  auto exe = platform_->executable_path();
  if (!exe) return Error{"无法定位当前程序路径: " + exe.error()};
  const std::filesystem::path executable = exe.value();
  const std::filesystem::path staging = executable.parent_path() / kStagingFileName;
  const std::filesystem::path backup = old_backup_path(executable);
  const auto expected = request.expected_size;

  emit({"downloading", "正在连接更新源下载新版...", 0, 0, expected});
  Status got = download_and_verify(url, staging, expected);
  if (!got) {
    const std::string fallback = request.fallback_url ? trim_text(*request.fallback_url) : std::string();
    if (fallback.empty() || !is_https(fallback) || fallback == url) return Error{got.error()};
    emit({"downloading", "主线路受限，正在切换备用下载通道...", 0, 0, expected});
    got = download_and_verify(fallback, staging, expected);
    if (!got) return Error{got.error()};
  }

  emit({"installing", "校验通过，正在替换并自动重启...", 100, expected, expected});

  std::error_code ec;
  // The new program must be runnable like the one it replaces.
  const auto perms = std::filesystem::status(executable, ec).permissions();
  if (!ec) std::filesystem::permissions(staging, perms, std::filesystem::perm_options::replace, ec);
  if (ec) return Error{"无法替换当前程序（请确保软件不在受保护的系统目录）: " + ec.message()};

  remove_quietly(backup);
  // Keep the old program under a second name first, then move the new one
  // over it in one step: the program's path is never empty. Where hard links
  // are not possible, the old program is renamed aside instead.
  std::filesystem::create_hard_link(executable, backup, ec);
  const bool linked = !ec;
  if (!linked) {
    std::filesystem::rename(executable, backup, ec);
    if (ec) return Error{"无法替换当前程序（请确保软件不在受保护的系统目录）: " + ec.message()};
  }
  std::filesystem::rename(staging, executable, ec);
  if (ec) {
    std::error_code ignored;
    if (linked) {
      std::filesystem::remove(backup, ignored);
    } else {
      std::filesystem::rename(backup, executable, ignored);
    }
    return Error{"写入新版程序失败，已自动回滚: " + ec.message()};
  }
  return InstalledUpdate{executable, backup};
}

Status SelfUpdater::restart(const InstalledUpdate& installed) {
  Status started = platform_->spawn(installed.executable);
  if (started) return started;
  std::error_code ignored;
  std::filesystem::rename(installed.backup, installed.executable, ignored);
  return Error{"启动新版程序失败，已自动回滚: " + started.error()};
}

void cleanup_old_exe_on_startup(UpdatePlatform& platform) {
  auto exe = platform.executable_path();
  if (!exe) return;
  remove_quietly(old_backup_path(exe.value()));
}

}  // namespace kittora
