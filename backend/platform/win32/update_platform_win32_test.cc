#include "platform/win32/update_platform_win32.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "updater/release_signature.h"

namespace kittora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `size` bytes with a DOS header and a PE signature for `machine` and nothing
// runnable after them.
Bytes pe_header_only(size_t size, uint16_t machine = this_build_pe_machine(), unsigned char fill = 0xCC) {
  Bytes b(size, fill);
  b[0] = 'M', b[1] = 'Z';
  b[0x3C] = 0x80, b[0x3D] = b[0x3E] = b[0x3F] = 0;
  b[0x80] = 'P', b[0x81] = 'E', b[0x82] = b[0x83] = 0;
  b[0x84] = static_cast<unsigned char>(machine & 0xff);
  b[0x85] = static_cast<unsigned char>(machine >> 8);
  return b;
}

TEST(Win32UpdatePlatform, RecognisesExecutablesOfThisBuildOnly) {
  testing::TempDir dir;
  Win32UpdatePlatform platform;
  auto self = platform.executable_path();
  ASSERT_TRUE(self.ok()) << self.error();
  EXPECT_EQ(self.value().extension(), ".exe");
  EXPECT_EQ(platform.is_program(self.value()).value(), true);

  const uint16_t other = this_build_pe_machine() == IMAGE_FILE_MACHINE_AMD64 ? IMAGE_FILE_MACHINE_ARM64
                                                                               : IMAGE_FILE_MACHINE_AMD64;
  Bytes no_pe = pe_header_only(4096);
  no_pe[0x80] = 'X';
  Bytes pe_beyond_end = pe_header_only(4096);
  pe_beyond_end[0x3D] = 0x40;  // 0x4080, past the end
  const std::string html = "<!DOCTYPE html><html><body>登录</body></html>" + std::string(200, ' ');
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"this machine", pe_header_only(4096)},
      {"another machine", pe_header_only(4096, other)},
      {"MZ without a PE header", no_pe},
      {"PE header past the end", pe_beyond_end},
      {"a login page", Bytes(html.begin(), html.end())},
      {"short", Bytes{'M', 'Z'}},
      {"empty", Bytes{}},
  };
  const std::vector<bool> expected = {true, false, false, false, false, false, false};
  for (size_t i = 0; i < cases.size(); ++i) {
    write_bytes(dir.path() / "f", cases[i].second);
    auto r = platform.is_program(dir.path() / "f");
    ASSERT_TRUE(r.ok()) << cases[i].first << ": " << r.error();
    EXPECT_EQ(r.value(), expected[i]) << cases[i].first;
  }
  EXPECT_FALSE(platform.is_program(dir.path() / "missing").ok());
}

// Serves bodies by address, the release's .sig beside it.
class BodyDownloader final : public Downloader {
 public:
  explicit BodyDownloader(std::map<std::string, Bytes> bodies) : bodies_(std::move(bodies)) {}
  Status download(const std::string& url, const fs::path& dest, uint64_t max_bytes,
                  const std::function<void(uint64_t)>& on_bytes) override {
    auto it = bodies_.find(url);
    if (it == bodies_.end()) return Error{kDownloadFailed};
    if (it->second.size() > max_bytes) return Error{kSizeRejected};
    write_bytes(dest, it->second);
    on_bytes(it->second.size());
    return Status::success();
  }

 private:
  std::map<std::string, Bytes> bodies_;
};

struct Signed {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};
  Signed() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk);
  }
  // The release at kUrl and its signature file as version 9.9.9 of this platform.
  std::map<std::string, Bytes> publish(const Bytes& release) const {
    ReleaseHeader h{this_build_release_platform(), "9.9.9", release.size(), {}};
    crypto_hash_sha256(h.sha256.data(), release.data(), release.size());
    const std::string sig = sign_release_header(h, sk);
    return {{"https://r.example/k", release}, {"https://r.example/k.sig", Bytes(sig.begin(), sig.end())}};
  }
};

// The real Win32 facilities with the swap's file operations recorded; the
// rule Windows applies to a running program is kept even where the system
// (Wine) does not: nothing is renamed over it while it is there.
class RunningProgramAt final : public Win32UpdatePlatform {
 public:
  explicit RunningProgramAt(fs::path exe) : Win32UpdatePlatform(exe), running_at_(std::move(exe)) {}
  Status move_file(const fs::path& from, const fs::path& to) override {
    ops.push_back("move " + from.filename().string() + " " + to.filename().string());
    if (to == running_at_) return Error{"Access is denied."};
    Status moved = Win32UpdatePlatform::move_file(from, to);
    if (moved && from == running_at_) running_at_ = to;  // the running program may be renamed
    return moved;
  }
  Status link_file(const fs::path& existing, const fs::path& link) override {
    ops.push_back("link " + existing.filename().string() + " " + link.filename().string());
    return Win32UpdatePlatform::link_file(existing, link);
  }
  std::vector<std::string> ops;

 private:
  fs::path running_at_;  // where the running program's file now is
};

// A program in a temporary folder and a key pair its releases are signed with.
struct ProgramFolder {
  testing::TempDir dir;
  testing::RecordingShell events;
  Signed keys;
  const fs::path exe = dir.path() / "kittora.exe";
  const Bytes old_program = pe_header_only(4096, this_build_pe_machine(), 0x11);
  ProgramFolder() { write_bytes(exe, old_program); }
  // An installer that is served `release` (signed) and acts through `platform`.
  std::unique_ptr<SelfUpdater> updater(const Bytes& release, std::unique_ptr<UpdatePlatform> platform) {
    return std::make_unique<SelfUpdater>(std::make_unique<BodyDownloader>(keys.publish(release)), std::move(platform),
                                         events, keys.pk, "3.2.8");
  }
};

TEST(Win32Updater, TheRunningProgramIsMovedAsideBeforeTheNewOneMovesIn) {
  ProgramFolder f;
  const Bytes release = pe_header_only(kMinReleaseBytes + 4096);
  auto platform = std::make_unique<RunningProgramAt>(f.exe);
  RunningProgramAt& recorded = *platform;
  // The installer owns the platform: it lives as long as the record is read.
  auto updater = f.updater(release, std::move(platform));
  auto installed = updater->download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
  ASSERT_TRUE(installed.ok()) << installed.error();
  const std::string staging = kStagingFileName;
  EXPECT_EQ(recorded.ops, (std::vector<std::string>{"move kittora.exe kittora.exe.old", "move " + staging + " kittora.exe"}));
  EXPECT_EQ(read_bytes(f.exe), release);
  EXPECT_EQ(read_bytes(old_backup_path(f.exe)), f.old_program);
  EXPECT_FALSE(fs::exists(f.dir.path() / kStagingFileName));
}

TEST(Win32Updater, ANonExecutableDownloadIsRefusedAndOneThatCannotStartIsRolledBack) {
  ProgramFolder f;
  const size_t size = kMinReleaseBytes + 4096;
  {  // A login page instead of the program: nothing is replaced.
    const std::string page = "<html>" + std::string(size, ' ') + "</html>";
    auto installed = f.updater(Bytes(page.begin(), page.end()), std::make_unique<Win32UpdatePlatform>(f.exe))
                         ->download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kNotAWindowsProgram);
    EXPECT_EQ(read_bytes(f.exe), f.old_program);
    EXPECT_FALSE(fs::exists(f.dir.path() / kStagingFileName));
    EXPECT_FALSE(fs::exists(f.dir.path() / kStagingSignatureName));
  }
  {  // Passes every check but is no program Windows can start: swapped in, then put back.
    const Bytes release = pe_header_only(size);
    auto updater = f.updater(release, std::make_unique<Win32UpdatePlatform>(f.exe));
    auto installed = updater->download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_bytes(f.exe), release);
    EXPECT_EQ(read_bytes(old_backup_path(f.exe)), f.old_program);

    Status restarted = updater->restart(installed.value());
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error().rfind("启动新版程序失败，已自动回滚: ", 0), 0u) << restarted.error();
    EXPECT_EQ(read_bytes(f.exe), f.old_program);
    EXPECT_FALSE(fs::exists(old_backup_path(f.exe)));
  }
}

TEST(Win32Updater, SwapOperationsReplaceAndFlushAndReportTheSystemsReason) {
  testing::TempDir dir;
  Win32UpdatePlatform platform;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  write_bytes(a, Bytes{1, 2});
  write_bytes(b, Bytes{3});
  EXPECT_TRUE(platform.flush_file(a).ok());
  EXPECT_TRUE(platform.flush_folder(dir.path()).ok());
  ASSERT_TRUE(platform.move_file(b, a).ok()) << "replaces the file at the new name";
  EXPECT_EQ(read_bytes(a), Bytes{3});
  EXPECT_FALSE(fs::exists(b));
  Status missing = platform.move_file(b, a);
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
  EXPECT_FALSE(platform.flush_file(b).ok());
  EXPECT_FALSE(platform.can_replace_running_program());
  EXPECT_EQ(platform.release_platform(), "windows-x86_64");
}

TEST(Win32Updater, StartupRemovesTheOldProgramLeftByAnUpdate) {
  testing::TempDir dir;
  const fs::path exe = dir.path() / "kittora.exe";
  write_bytes(exe, pe_header_only(4096));
  write_bytes(old_backup_path(exe), pe_header_only(4096));
  write_bytes(dir.path() / kStagingFileName, Bytes{1});
  Win32UpdatePlatform platform(exe);
  cleanup_old_exe_on_startup(platform);
  EXPECT_FALSE(fs::exists(old_backup_path(exe)));
  EXPECT_FALSE(fs::exists(dir.path() / kStagingFileName));
  EXPECT_TRUE(fs::exists(exe));
  cleanup_old_exe_on_startup(platform);  // nothing left: still quiet
}

}  // namespace
}  // namespace kittora
