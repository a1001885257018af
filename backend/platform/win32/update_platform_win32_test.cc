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

// The real Win32 check and start; the program is a copy in a temporary folder.
class PlatformAt final : public Win32UpdatePlatform {
 public:
  explicit PlatformAt(fs::path exe) : exe_(std::move(exe)) {}
  Result<fs::path> executable_path() override { return exe_; }

 private:
  fs::path exe_;
};

class BodyDownloader final : public Downloader {
 public:
  explicit BodyDownloader(Bytes body) : body_(std::move(body)) {}
  Status download(const std::string&, const fs::path& dest, const std::function<void(uint64_t)>& on_bytes) override {
    write_bytes(dest, body_);
    on_bytes(body_.size());
    return Status::success();
  }

 private:
  Bytes body_;
};

struct Signed {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};
  Signed() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk);
  }
  Bytes sign(Bytes program) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, program.data(), program.size(), sk);
    program.insert(program.end(), sig, sig + sizeof sig);
    program.insert(program.end(), kSignatureMarker.begin(), kSignatureMarker.end());
    return program;
  }
};

TEST(Win32Updater, ANonExecutableDownloadIsRefusedAndOneThatCannotStartIsRolledBack) {
  testing::TempDir dir;
  testing::RecordingShell events;
  Signed keys;
  const fs::path exe = dir.path() / "kittora.exe";
  const Bytes old_program = pe_header_only(4096, this_build_pe_machine(), 0x11);
  write_bytes(exe, old_program);
  const size_t size = kMinReleaseBytes + 4096;

  {  // A login page instead of the program: nothing is replaced.
    const std::string page = "<html>" + std::string(size, ' ') + "</html>";
    SelfUpdater updater(std::make_unique<BodyDownloader>(keys.sign(Bytes(page.begin(), page.end()))),
                        std::make_unique<PlatformAt>(exe), events, keys.pk);
    auto installed = updater.download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kNotAWindowsProgram);
    EXPECT_EQ(read_bytes(exe), old_program);
    EXPECT_FALSE(fs::exists(dir.path() / kStagingFileName));
  }
  {  // Passes every check but is no program Windows can start: swapped in, then put back.
    const Bytes release = keys.sign(pe_header_only(size));
    SelfUpdater updater(std::make_unique<BodyDownloader>(release), std::make_unique<PlatformAt>(exe), events,
                        keys.pk);
    auto installed = updater.download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(read_bytes(exe), release);
    EXPECT_EQ(read_bytes(old_backup_path(exe)), old_program);

    Status restarted = updater.restart(installed.value());
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error().rfind("启动新版程序失败，已自动回滚: ", 0), 0u) << restarted.error();
    EXPECT_EQ(read_bytes(exe), old_program);
    EXPECT_FALSE(fs::exists(old_backup_path(exe)));
  }
}

TEST(Win32Updater, StartupRemovesTheOldProgramLeftByAnUpdate) {
  testing::TempDir dir;
  const fs::path exe = dir.path() / "kittora.exe";
  write_bytes(exe, pe_header_only(4096));
  write_bytes(old_backup_path(exe), pe_header_only(4096));
  PlatformAt platform(exe);
  cleanup_old_exe_on_startup(platform);
  EXPECT_FALSE(fs::exists(old_backup_path(exe)));
  EXPECT_TRUE(fs::exists(exe));
  cleanup_old_exe_on_startup(platform);  // nothing left: still quiet
}

}  // namespace
}  // namespace kittora
