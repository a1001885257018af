#include "updater/installer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "core/file_open.h"
#include "core/json.h"
#include "core/version.h"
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

// The first three numbers of a version text, for compare_versions.
std::array<uint64_t, 3> version_numbers(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::array<uint64_t, 3> n{};
  for (uint64_t& piece : n) {
    const size_t dot = v.find('.');
    const std::string_view text = v.substr(0, dot);
    for (char c : text) {
      if (c < '0' || c > '9') break;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      piece = piece > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                          : piece * 10 + digit;
    }
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return n;
}

// The whole signature file, when it is no longer than any signature file is.
std::optional<std::string> read_signature_file(const std::filesystem::path& path) {
  std::FILE* in = open_file(path, "rb");
  if (!in) return std::nullopt;
  std::string bytes(kMaxSignatureFileBytes + 1, '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || bytes.size() > kMaxSignatureFileBytes) return std::nullopt;
  return bytes;
}

// Whether a new file can be created in the program's folder: the staging
// file is made and removed again.
Status folder_takes_new_files(const std::filesystem::path& staging) {
  std::FILE* probe = open_file(staging, "wb");
  if (!probe) return Error{kCannotReplace + std::generic_category().message(errno)};
  std::fclose(probe);
  remove_quietly(staging);
  return Status::success();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const auto na = version_numbers(a);
  const auto nb = version_numbers(b);
  for (size_t i = 0; i < na.size(); ++i) {
    if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
  }
  return 0;
}

std::string signature_url(const std::string& release_url) {
  const size_t end = release_url.find_first_of("?#");
  if (end == std::string::npos) return release_url + ".sig";
  return release_url.substr(0, end) + ".sig" + release_url.substr(end);
}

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
                         EventSink& events, PublicKey publisher_key, std::string running_version)
    : downloader_(std::move(downloader)),
      platform_(std::move(platform)),
      events_(events),
      key_(publisher_key),
      running_version_(running_version.empty() ? std::string(kCurrentVersion) : std::move(running_version)) {}

bool SelfUpdater::package_managed() {
  std::lock_guard<std::mutex> guard(package_mu_);
  if (!package_managed_) {
    auto exe = platform_->executable_path();
    package_managed_ = exe.ok() && platform_->package_managed(exe.value());
  }
  return *package_managed_;
}

void SelfUpdater::discard_staging() {
  auto exe = platform_->executable_path();
  if (!exe) return;
  remove_quietly(exe.value().parent_path() / kStagingFileName);
  remove_quietly(exe.value().parent_path() / kStagingSignatureName);
}

bool SelfUpdater::try_begin() {
  bool expected = false;
  return running_.compare_exchange_strong(expected, true);
}

void SelfUpdater::finish() { running_.store(false); }

void SelfUpdater::emit(const UpdateProgress& progress) {
  events_.emit("update-progress", update_progress_json(progress));
}

Status SelfUpdater::verify_staged(const std::filesystem::path& staging, const std::filesystem::path& signature) {
  std::error_code ec;
  if (!std::filesystem::exists(staging, ec)) return Error{kDownloadMissing};
  // Nothing unchecked may stay behind: every refusal removes both files.
  auto refuse = [&](std::string text) -> Status {
    remove_quietly(staging);
    remove_quietly(signature);
    return Error{std::move(text)};
  };
  const uintmax_t size = std::filesystem::file_size(staging, ec);
  if (ec) return refuse(ec.message());
  if (size < kMinReleaseBytes) return refuse(kSizeRejected);
  auto program = platform_->is_program(staging);
  if (!program) return refuse(program.error());
  if (!program.value()) return refuse(platform_->not_a_program_text());

  const auto sig_file = read_signature_file(signature);
  const auto header = sig_file ? verified_release_header(*sig_file, key_) : std::nullopt;
  if (!header || header->platform != platform_->release_platform()) return refuse(kBadSignature);
  auto digest = file_digest(staging);
  if (!digest) return refuse(digest.error());
  if (digest.value().size != header->size || digest.value().sha256 != header->sha256) return refuse(kBadSignature);
  if (compare_versions(header->version, running_version_) <= 0) return refuse(kNotNewer);
  remove_quietly(signature);
  return Status::success();
}

Status SelfUpdater::download_and_verify(const std::string& url, const std::filesystem::path& staging,
                                        const std::filesystem::path& signature, std::optional<uint64_t> expected) {
  remove_quietly(staging);
  remove_quietly(signature);
  const uint64_t cap = expected && *expected > 0 ? std::min(*expected, kMaxReleaseBytes) : kMaxReleaseBytes;
  Status got = downloader_->download(url, staging, cap, [this, expected](uint64_t bytes) {
    if (bytes > 0) emit(download_progress(bytes, expected));
  });
  if (!got) {
    remove_quietly(staging);
    return got;
  }
  // A missing or oversized signature file is a missing signature.
  if (!downloader_->download(signature_url(url), signature, kMaxSignatureFileBytes, [](uint64_t) {})) {
    remove_quietly(signature);
  }
  emit({"verifying", "正在校验安装包完整性...", 100, expected, expected});
  return verify_staged(staging, signature);
}

Status SelfUpdater::swap_in(const std::filesystem::path& staging, const std::filesystem::path& executable,
                            const std::filesystem::path& backup) {
  std::error_code ec;
  // The new program must be runnable like the one it replaces.
  const auto perms = std::filesystem::status(executable, ec).permissions();
  if (!ec) std::filesystem::permissions(staging, perms, std::filesystem::perm_options::replace, ec);
  if (ec) return Error{kCannotReplace + ec.message()};
  // The new program's bytes and its name reach the disk before it takes the
  // old one's place: a crash right after the swap finds a whole program.
  const std::filesystem::path folder = executable.parent_path();
  if (Status flushed = platform_->flush_file(staging); !flushed) return Error{kCannotReplace + flushed.error()};
  if (Status flushed = platform_->flush_folder(folder); !flushed) return Error{kCannotReplace + flushed.error()};

  remove_quietly(backup);
  // Where a file may be renamed over the running program, the old program
  // first gets the backup as a second name and the new one is then renamed
  // over it in one step: the program's path is never empty. Elsewhere (or
  // where hard links are not possible) the old program is moved aside first.
  const bool linked = platform_->can_replace_running_program() && platform_->link_file(executable, backup).ok();
  if (!linked) {
    if (Status moved = platform_->move_file(executable, backup); !moved) return Error{kCannotReplace + moved.error()};
  }
  if (Status placed = platform_->move_file(staging, executable); !placed) {
    if (linked) {
      remove_quietly(backup);
    } else {
      (void)platform_->move_file(backup, executable);
    }
    return Error{kWriteFailed + placed.error()};
  }
  (void)platform_->flush_folder(folder);
  return Status::success();
}

Result<InstalledUpdate> SelfUpdater::download_and_install(const UpdateRequest& request) {
  const std::string url = trim_text(request.download_url);
  if (!is_https(url)) return Error{kInvalidDownloadUrl};

  auto exe = platform_->executable_path();
  if (!exe) return Error{"无法定位当前程序路径: " + exe.error()};
  const std::filesystem::path executable = exe.value();
  const std::filesystem::path staging = executable.parent_path() / kStagingFileName;
  const std::filesystem::path signature = executable.parent_path() / kStagingSignatureName;
  const std::filesystem::path backup = old_backup_path(executable);
  const auto expected = request.expected_size;
  if (package_managed()) return Error{kPackageManaged};
  if (Status writable = folder_takes_new_files(staging); !writable) return Error{writable.error()};

  emit({"downloading", "正在连接更新源下载新版...", 0, 0, expected});
  Status got = download_and_verify(url, staging, signature, expected);
  if (!got) {
    const std::string fallback = request.fallback_url ? trim_text(*request.fallback_url) : std::string();
    if (fallback.empty() || !is_https(fallback) || fallback == url) return Error{got.error()};
    emit({"downloading", "主线路受限，正在切换备用下载通道...", 0, 0, expected});
    got = download_and_verify(fallback, staging, signature, expected);
    if (!got) return Error{got.error()};
  }

  emit({"installing", "校验通过，正在替换并自动重启...", 100, expected, expected});
  if (Status swapped = swap_in(staging, executable, backup); !swapped) return Error{swapped.error()};
  return InstalledUpdate{executable, backup};
}

Status SelfUpdater::restart(const InstalledUpdate& installed) {
  Status started = platform_->spawn(installed.executable);
  if (started) return started;
  (void)platform_->move_file(installed.backup, installed.executable);
  return Error{"启动新版程序失败，已自动回滚: " + started.error()};
}

void cleanup_old_exe_on_startup(UpdatePlatform& platform) {
  auto exe = platform.executable_path();
  if (!exe) return;
  remove_quietly(old_backup_path(exe.value()));
  remove_quietly(exe.value().parent_path() / kStagingFileName);
  remove_quietly(exe.value().parent_path() / kStagingSignatureName);
}

}  // namespace kittora
