#include "updater/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

#include <unistd.h>

#include "commands/command_table.h"
#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"
#include "updater/update_command.h"

namespace kittora {
namespace {

using testing::Bytes;
using testing::KeyPair;
namespace fs = std::filesystem;

// Serves bodies by URL from memory into the destination file, reporting a
// few sizes on the way like a real transfer, and keeping to the size limit.
class FakeDownloader final : public Downloader {
 public:
  std::map<std::string, Bytes> bodies;
  std::vector<std::string> asked;
  std::map<std::string, uint64_t> limits;
  // While set, download() waits until released.
  bool hold = false;
  // Thrown from download() when set (a failure deep inside the transfer).
  std::function<void()> throw_inside;
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;

  void release() {
    std::lock_guard<std::mutex> guard(mu);
    hold = false;
    cv.notify_all();
  }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [this] { return entered; });
  }

  Status download(const std::string& url, const fs::path& dest, uint64_t max_bytes,
                  const std::function<void(uint64_t)>& on_bytes) override {
    {
      std::unique_lock<std::mutex> lock(mu);
      asked.push_back(url);
      limits[url] = max_bytes;
      entered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return !hold; });
    }
    testing::write_bytes(dest, Bytes(100, 'x'));  // a partial body, left behind on failure
    if (throw_inside) throw_inside();
    auto it = bodies.find(url);
    if (it == bodies.end()) return Error{kDownloadFailed};
    const Bytes& body = it->second;
    if (body.size() > max_bytes) return Error{kSizeRejected};
    on_bytes(body.size() / 2);
    on_bytes(body.size());
    testing::write_bytes(dest, body);
    return Status::success();
  }
};

// The real ELF check and file operations, recorded; the executable's path,
// the package check and the spawn are the test's. With `windows_rules` it
// behaves as Windows does: nothing may be renamed over the running program.
class TestPlatform final : public LinuxUpdatePlatform {
 public:
  TestPlatform(fs::path exe, Status spawn_result, std::vector<fs::path>* spawned)
      : LinuxUpdatePlatform({exe, "/nonexistent", this_build_elf_target()}),
        exe_(exe),
        running_at_(std::move(exe)),
        spawn_result_(std::move(spawn_result)),
        spawned_(spawned) {}
  Status spawn(const fs::path& program) override {
    spawned_->push_back(program);
    return spawn_result_;
  }
  bool package_managed(const fs::path& program) override {
    EXPECT_EQ(program, exe_);
    return packaged;
  }
  bool can_replace_running_program() override { return !windows_rules; }
  Status move_file(const fs::path& from, const fs::path& to) override {
    ops.push_back("move " + name(from) + " " + name(to));
    if (windows_rules && to == running_at_) return Error{"Access is denied."};
    if (refuse_moving_in && from.filename() == kStagingFileName) return Error{"No space left on device"};
    Status moved = LinuxUpdatePlatform::move_file(from, to);
    if (moved && from == running_at_) running_at_ = to;  // the running program may be renamed
    return moved;
  }
  Status link_file(const fs::path& existing, const fs::path& link) override {
    ops.push_back("link " + name(existing) + " " + name(link));
    return LinuxUpdatePlatform::link_file(existing, link);
  }
  Status flush_file(const fs::path& file) override {
    ops.push_back("flush " + name(file));
    return LinuxUpdatePlatform::flush_file(file);
  }
  Status flush_folder(const fs::path& folder) override {
    ops.push_back("flush folder");
    EXPECT_EQ(folder, exe_.parent_path());
    return LinuxUpdatePlatform::flush_folder(folder);
  }

  bool packaged = false;
  bool windows_rules = false;
  bool refuse_moving_in = false;
  std::vector<std::string> ops;

 private:
  static std::string name(const fs::path& p) { return p.filename().string(); }
  fs::path exe_;
  fs::path running_at_;  // where the running program's file now is
  Status spawn_result_;
  std::vector<fs::path>* spawned_;
};

constexpr size_t kReleaseSize = kMinReleaseBytes + 4096;
constexpr const char* kRunning = "3.2.8";
const Bytes kOldProgram = testing::elf_program(4096, this_build_elf_target().machine, 0x11);
const std::string kUrl = "https://r.example/k";

struct Installer {
  testing::TempDir dir;
  testing::RecordingShell events;
  KeyPair keys;
  FakeDownloader* downloader = nullptr;
  TestPlatform* platform = nullptr;
  std::vector<fs::path> spawned;
  std::shared_ptr<SelfUpdater> updater;

  explicit Installer(Status spawn_result = Status::success(), std::optional<fs::path> exe_at = std::nullopt) {
    exe_path = exe_at.value_or(dir.path() / "kittora");
    if (!exe_at) {
      testing::write_bytes(exe(), kOldProgram);
      fs::permissions(exe(), fs::perms(0750));
    }
    auto d = std::make_unique<FakeDownloader>();
    downloader = d.get();
    auto p = std::make_unique<TestPlatform>(exe(), std::move(spawn_result), &spawned);
    platform = p.get();
    updater = std::make_shared<SelfUpdater>(std::move(d), std::move(p), events, keys.pk, kRunning);
  }
  // Serves `release` at `url` with a truthful signature file for `version`.
  Bytes publish(const std::string& url, Bytes release, const std::string& version = "9.9.9") {
    downloader->bodies[url + ".sig"] = testing::signature_for(release, keys, version);
    downloader->bodies[url] = release;
    return release;
  }
  Bytes publish_good(const std::string& url = kUrl) { return publish(url, testing::elf_program(kReleaseSize)); }
  fs::path exe_path;
  const fs::path& exe() const { return exe_path; }
  fs::path backup() const { return dir.path() / "kittora.old"; }
  fs::path staging() const { return dir.path() / kStagingFileName; }
  fs::path staged_signature() const { return dir.path() / kStagingSignatureName; }
  void expect_untouched() const {
    EXPECT_EQ(testing::read_bytes(exe()), kOldProgram);
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(staged_signature()));
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const Json& p : events.payloads("update-progress")) out.push_back(p["stage"].get<std::string>());
    return out;
  }
};

TEST(Installer, ChecksEveryDownloadAndItsSignatureBeforeReplacingAnything) {
  KeyPair stranger;
  const Bytes good = testing::elf_program(kReleaseSize);
  struct Case {
    const char* name;
    Bytes release;
    // The .sig file served beside it (none when empty).
    std::function<Bytes(const KeyPair&)> sig;
    const char* error;  // nullptr: installed
  };
  auto truthful = [](Bytes release, std::string version) {
    return [release, version](const KeyPair& k) { return testing::signature_for(release, k, version); };
  };
  auto with_header = [&good](std::function<void(ReleaseHeader&)> change) {
    return [&good, change](const KeyPair& k) {
      ReleaseHeader h = testing::header_of(good, "9.9.9");
      change(h);
      return testing::signature_file(h, k);
    };
  };
  const Bytes small = testing::elf_program(30 * 1024);
  const Bytes page(kReleaseSize, '<');
  const Bytes foreign = testing::elf_program(kReleaseSize, testing::other_machine());
  Bytes changed = good;
  changed[kReleaseSize / 2] ^= 1;
  const Case cases[] = {
      {"too small", small, truthful(small, "9.9.9"), kSizeRejected},
      {"a web page", page, truthful(page, "9.9.9"), kNotAProgram},
      {"another machine", foreign, truthful(foreign, "9.9.9"), kNotAProgram},
      {"no signature file", good, nullptr, kBadSignature},
      {"someone else's signature", good, [&](const KeyPair&) { return testing::signature_for(good, stranger); },
       kBadSignature},
      {"release changed after signing", changed, truthful(good, "9.9.9"), kBadSignature},
      {"header changed after signing",
       good,
       [&good](const KeyPair& k) {
         Bytes sig = testing::signature_for(good, k, "9.9.9");
         const std::string text(sig.begin(), sig.end());
         sig[text.find("version=9") + 8] = '8';  // signed as 9.9.9, read as 8.9.9
         return sig;
       },
       kBadSignature},
      {"signature file cut short",
       good,
       [&good](const KeyPair& k) {
         Bytes sig = testing::signature_for(good, k);
         sig.pop_back();
         return sig;
       },
       kBadSignature},
      {"another platform", good, with_header([](ReleaseHeader& h) { h.platform = "windows-x86_64"; }), kBadSignature},
      {"another size", good, with_header([](ReleaseHeader& h) { h.size += 1; }), kBadSignature},
      {"another digest", good, with_header([](ReleaseHeader& h) { h.sha256[0] ^= 1; }), kBadSignature},
      // A genuine old release, signed as what it is, served as a new one.
      {"an older release", good, truthful(good, "3.2.7"), kNotNewer},
      {"the running version", good, truthful(good, "v3.2.8"), kNotNewer},
      {"3.2.8.1 counts as 3.2.8", good, truthful(good, "3.2.8.1"), kNotNewer},
      {"good", good, truthful(good, "3.2.10"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    t.downloader->bodies[kUrl] = c.release;
    if (c.sig) t.downloader->bodies[kUrl + ".sig"] = c.sig(t.keys);
    auto installed = t.updater->download_and_install({"  " + kUrl + " ", std::nullopt, std::nullopt});
    EXPECT_EQ(t.downloader->asked, (std::vector<std::string>{kUrl, kUrl + ".sig"}));
    if (c.error) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), c.error);
      t.expect_untouched();
      continue;
    }
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(testing::read_bytes(t.exe()), c.release);
    EXPECT_EQ(testing::read_bytes(t.backup()), kOldProgram);
    EXPECT_FALSE(fs::exists(t.staging()));
    EXPECT_FALSE(fs::exists(t.staged_signature()));
    EXPECT_EQ(fs::status(t.exe()).permissions(), fs::perms(0750)) << "the new program keeps the old one's mode";
    EXPECT_THAT(t.stages(), ::testing::ElementsAre("downloading", "downloading", "downloading", "verifying", "installing"));
  }
}

TEST(Installer, TheSignatureFileSitsBesideTheReleaseAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://r.example/k", "https://r.example/k.sig"},
      {"https://r.example/dl/kittora-3.3.0-linux-x86_64", "https://r.example/dl/kittora-3.3.0-linux-x86_64.sig"},
      // The query (a Gitee token) stays intact after the path.
      {"https://r.example/api/download?access_token=t0k", "https://r.example/api/download.sig?access_token=t0k"},
      {"https://r.example/k#part", "https://r.example/k.sig#part"},
  };
  for (const auto& [release, sig] : cases) EXPECT_EQ(signature_url(release), sig) << release;
}

TEST(Installer, ADownloadIsCutOffAtTheStatedSizeOrTheLargestRelease) {
  struct Case {
    std::optional<uint64_t> expected;
    uint64_t limit;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt, kMaxReleaseBytes, nullptr},
      {0, kMaxReleaseBytes, nullptr},
      {kReleaseSize, kReleaseSize, nullptr},
      {kReleaseSize - 1, kReleaseSize - 1, kSizeRejected},  // bigger than the source said
      {uint64_t{4} << 30, kMaxReleaseBytes, nullptr},        // a source cannot lift the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or(-1));
    Installer t;
    t.publish_good();
    auto installed = t.updater->download_and_install({kUrl, std::nullopt, c.expected});
    EXPECT_EQ(t.downloader->limits[kUrl], c.limit);
    if (c.error) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), c.error);
      t.expect_untouched();
    } else {
      ASSERT_TRUE(installed.ok()) << installed.error();
      EXPECT_EQ(t.downloader->limits[kUrl + ".sig"], kMaxSignatureFileBytes);
    }
  }
}

TEST(Installer, RefusesAddressesThatAreNotHttpsBeforeDownloading) {
  for (const char* url : {"http://r.example/k", "HTTPS://r.example/k", "ftp://r.example/k", ""}) {
    SCOPED_TRACE(url);
    Installer t;
    auto installed = t.updater->download_and_install({url, kUrl, std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kInvalidDownloadUrl);
    EXPECT_TRUE(t.downloader->asked.empty());
    t.expect_untouched();
  }
}

// A folder no new file can be created in, even for root.
fs::path unwritable_folder(const testing::TempDir& dir) {
  if (::geteuid() != 0) {
    fs::create_directories(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms(0555));
    return dir.path() / "locked";
  }
  return "/sys";  // sysfs takes no new files from anyone
}

TEST(Installer, RefusesAProgramItCannotOrMayNotReplaceBeforeDownloading) {
  {  // Installed by the system's package manager: never replaced by the program.
    Installer t;
    t.publish_good();
    t.platform->packaged = true;
    auto installed = t.updater->download_and_install({kUrl, std::nullopt, std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kPackageManaged);
    EXPECT_TRUE(t.downloader->asked.empty());
    EXPECT_TRUE(t.events.payloads("update-progress").empty());
    t.expect_untouched();
    EXPECT_TRUE(t.updater->package_managed());
  }
  {  // A folder that takes no new file (a system folder): the reason, not a network error.
    testing::TempDir other;
    const fs::path locked = unwritable_folder(other);
    Installer t(Status::success(), locked / "kittora");
    t.publish_good();
    auto installed = t.updater->download_and_install({kUrl, std::nullopt, std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().rfind(kCannotReplace, 0), 0u) << installed.error();
    EXPECT_GT(installed.error().size(), std::string(kCannotReplace).size()) << "the system's reason follows";
    EXPECT_TRUE(t.downloader->asked.empty());
    fs::permissions(locked, fs::perms(0755));
  }
}

TEST(Installer, TriesTheFallbackOnlyWhenItIsADifferentHttpsAddress) {
  struct Case {
    std::optional<std::string> fallback;
    std::vector<std::string> asked;
    bool installed;
  };
  const Case cases[] = {
      {"https://mirror.example/k",
       {kUrl, "https://mirror.example/k", "https://mirror.example/k.sig"},
       true},
      {" https://r.example/k ", {kUrl}, false},
      {"http://mirror.example/k", {kUrl}, false},
      {std::nullopt, {kUrl}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback.value_or("(none)"));
    Installer t;
    t.publish_good("https://mirror.example/k");
    auto installed = t.updater->download_and_install({kUrl, c.fallback, std::nullopt});
    EXPECT_EQ(t.downloader->asked, c.asked);
    EXPECT_EQ(installed.ok(), c.installed);
    if (!c.installed) {
      EXPECT_EQ(installed.error(), kDownloadFailed);
      t.expect_untouched();
    }
  }
}

TEST(Installer, TheFallbackIsTriedWhenTheFirstAddressHasNoSignature) {
  Installer t;
  const Bytes release = t.publish_good("https://mirror.example/k");
  t.downloader->bodies[kUrl] = release;  // served without its .sig
  auto installed = t.updater->download_and_install({kUrl, "https://mirror.example/k", std::nullopt});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(t.downloader->asked, (std::vector<std::string>{kUrl, kUrl + ".sig", "https://mirror.example/k",
                                                           "https://mirror.example/k.sig"}));
}

TEST(Installer, TheNewProgramIsOnDiskBeforeItTakesThePlaceOfTheOldOne) {
  struct Case {
    const char* name;
    bool windows_rules;
    bool refuse_moving_in;
    std::vector<std::string> ops;
    const char* error;
  };
  const std::string st = kStagingFileName;
  const Case cases[] = {
      // POSIX: the old program keeps a second name, the new one is renamed over it.
      {"posix", false, false,
       {"flush " + st, "flush folder", "link kittora kittora.old", "move " + st + " kittora", "flush folder"},
       nullptr},
      // Windows refuses a rename over the running program: it is moved aside first.
      {"windows", true, false,
       {"flush " + st, "flush folder", "move kittora kittora.old", "move " + st + " kittora", "flush folder"},
       nullptr},
      {"windows, the new program cannot be moved in", true, true,
       {"flush " + st, "flush folder", "move kittora kittora.old", "move " + st + " kittora", "move kittora.old kittora"},
       "写入新版程序失败，已自动回滚: No space left on device"},
      {"posix, the new program cannot be moved in", false, true,
       {"flush " + st, "flush folder", "link kittora kittora.old", "move " + st + " kittora"},
       "写入新版程序失败，已自动回滚: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    t.platform->windows_rules = c.windows_rules;
    t.platform->refuse_moving_in = c.refuse_moving_in;
    const Bytes release = t.publish_good();
    auto installed = t.updater->download_and_install({kUrl, std::nullopt, std::nullopt});
    EXPECT_EQ(t.platform->ops, c.ops);
    if (c.error) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), c.error);
      EXPECT_EQ(testing::read_bytes(t.exe()), kOldProgram);
      EXPECT_FALSE(fs::exists(t.backup()));
      continue;
    }
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(testing::read_bytes(t.exe()), release);
    EXPECT_EQ(testing::read_bytes(t.backup()), kOldProgram);
  }
}

TEST(Installer, FailedRestartPutsTheOldProgramBack) {
  for (bool windows_rules : {false, true}) {
    SCOPED_TRACE(windows_rules ? "windows" : "posix");
    Installer t(Error{"Exec format error"});
    t.platform->windows_rules = windows_rules;
    t.publish_good();
    auto installed = t.updater->download_and_install({kUrl, std::nullopt, std::nullopt});
    ASSERT_TRUE(installed.ok()) << installed.error();
    Status restarted = t.updater->restart(installed.value());
    ASSERT_FALSE(restarted.ok());
    EXPECT_EQ(restarted.error(), "启动新版程序失败，已自动回滚: Exec format error");
    ASSERT_EQ(t.spawned.size(), 1u);
    EXPECT_EQ(t.spawned[0], t.exe());
    t.expect_untouched();
  }
}

TEST(Installer, StartupCleanupRemovesTheBackupAndABrokenOffDownload) {
  Installer t;
  testing::write_bytes(t.backup(), kOldProgram);
  testing::write_bytes(t.staging(), Bytes(100, 'x'));
  testing::write_bytes(t.staged_signature(), Bytes(10, 'x'));
  TestPlatform platform(t.exe(), Status::success(), &t.spawned);
  cleanup_old_exe_on_startup(platform);
  EXPECT_FALSE(fs::exists(t.backup()));
  EXPECT_FALSE(fs::exists(t.staging()));
  EXPECT_FALSE(fs::exists(t.staged_signature()));
  EXPECT_TRUE(fs::exists(t.exe()));
  cleanup_old_exe_on_startup(platform);  // nothing left: still quiet
}

TEST(Installer, VersionsCompareByTheirFirstThreeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"3.2.9", "3.2.8", 1},   {"v3.10", "3.9.9", 1},       {"3.2.8.1", "3.2.8", 0}, {"V3.2.8", "3.2.8", 0},
      {"3.2", "3.2.0", 0},     {"3.2.7", "3.2.8", -1},      {"4", "3.99.99", 1},     {"3.2.x", "3.2.0", 0},
      {"3.2.10", "3.2.9", 1},  {"99999999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    const int got = compare_versions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(Installer, ProgressTexts) {
  struct Case {
    uint64_t received;
    std::optional<uint64_t> expected;
    Json percent;
    Json total;
    const char* message;
  };
  const Case cases[] = {
      {9995000, 10000000, 99, 10000000, "正在下载新版... 99% (9.5 / 9.5 MB)"},
      {5242880, 10485760, 50, 10485760, "正在下载新版... 50% (5.0 / 10.0 MB)"},
      {20000000, 10000000, 99, 10000000, "正在下载新版... 99% (19.1 / 9.5 MB)"},
      {1572864, std::nullopt, nullptr, nullptr, "正在下载新版... 1.5 MB"},
      {1572864, 0, nullptr, nullptr, "正在下载新版... 1.5 MB"},
  };
  for (const Case& c : cases) {
    const Json p = Json::parse(update_progress_json(download_progress(c.received, c.expected)));
    EXPECT_EQ(p["stage"], "downloading");
    EXPECT_EQ(p["message"], c.message);
    EXPECT_EQ(p["percent"], c.percent);
    EXPECT_EQ(p["downloadedBytes"], c.received);
    EXPECT_EQ(p["totalBytes"], c.total);
  }
}

// The command on a fake main loop: posted tasks run when the test drains them.
struct Loop {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<std::string> order;
  UpdateLoop hooks() {
    return {[this](std::function<void()> task) {
              std::lock_guard<std::mutex> guard(mu);
              tasks.push_back(std::move(task));
              cv.notify_all();
            },
            [this] { order.push_back("flush"); }, [this] { order.push_back("exit"); }};
  }
  void run_next() {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [this] { return !tasks.empty(); });
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }
};

TEST(UpdateCommand, OneUpdateAtATimeThenFlushRestartAndExit) {
  Installer t;
  t.publish_good();
  t.downloader->hold = true;
  Loop loop;
  CommandTable table;
  register_update_command(table, t.updater, loop.hooks());

  std::vector<Result<Json>> replies;
  const Json args = {{"downloadUrl", kUrl}, {"fallbackUrl", nullptr}, {"expectedSize", kReleaseSize}};
  table.dispatch("perform_self_update", args, [&](Result<Json> r) {
    loop.order.push_back("reply");
    replies.push_back(std::move(r));
  });
  t.downloader->wait_entered();
  table.dispatch("perform_self_update", args, [&](Result<Json> r) { replies.push_back(std::move(r)); });
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_FALSE(replies[0].ok());
  EXPECT_EQ(replies[0].error(), kUpdateRunning);

  t.downloader->release();
  loop.run_next();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[1].ok()) << replies[1].error();
  EXPECT_EQ(loop.order, (std::vector<std::string>{"flush", "reply", "exit"}));
  EXPECT_EQ(t.spawned, std::vector<fs::path>{t.exe()});
}

TEST(UpdateCommand, AFailureRepliesAndFreesTheNextRun) {
  Installer t(Error{"No such file or directory"});
  t.publish_good();
  Loop loop;
  CommandTable table;
  register_update_command(table, t.updater, loop.hooks());
  std::vector<Result<Json>> replies;
  auto reply = [&](Result<Json> r) { replies.push_back(std::move(r)); };

  table.dispatch("perform_self_update", {{"downloadUrl", "https://r.example/missing"}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}}, reply);
  loop.run_next();
  table.dispatch("perform_self_update", {{"downloadUrl", kUrl}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}}, reply);
  loop.run_next();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].error(), kDownloadFailed);
  EXPECT_EQ(replies[1].error(), "启动新版程序失败，已自动回滚: No such file or directory");
  EXPECT_EQ(loop.order, (std::vector<std::string>{"flush"})) << "no exit after a failed restart";
  t.expect_untouched();
}

TEST(UpdateCommand, AnExceptionInsideTheUpdateBecomesItsErrorText) {
  struct Case {
    const char* name;
    std::function<void()> thrown;
    const char* error;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "更新失败：内存不足，已取消更新"},
      {"a library's error", [] { throw std::runtime_error("disk went away"); }, "更新失败：disk went away"},
      {"anything else", [] { throw 42; }, "更新失败：未知错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    t.publish_good();
    t.downloader->throw_inside = c.thrown;
    Loop loop;
    CommandTable table;
    register_update_command(table, t.updater, loop.hooks());
    std::vector<Result<Json>> replies;
    auto reply = [&](Result<Json> r) { replies.push_back(std::move(r)); };
    const Json args = {{"downloadUrl", kUrl}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}};
    table.dispatch("perform_self_update", args, reply);
    loop.run_next();
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_FALSE(replies[0].ok());
    EXPECT_EQ(replies[0].error(), c.error);
    t.expect_untouched();

    t.downloader->throw_inside = nullptr;  // the next run is free and goes through
    table.dispatch("perform_self_update", args, reply);
    loop.run_next();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[1].ok()) << replies[1].error();
  }
}

TEST(UpdateCommand, ElsewhereTheCommandChecksItsArgumentsAndGivesTheReason) {
  CommandTable table;
  register_unavailable_update_command(table, "no program to update");
  std::vector<Result<Json>> replies;
  auto reply = [&](Result<Json> r) { replies.push_back(std::move(r)); };
  table.dispatch("perform_self_update", {{"downloadUrl", kUrl}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}},
                 reply);
  table.dispatch("perform_self_update", {{"downloadUrl", 7}}, reply);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].error(), "no program to update");
  EXPECT_NE(replies[1].error(), "no program to update");
}

TEST(UpdateCommand, RejectsAFractionalSize) {
  Installer t;
  Loop loop;
  CommandTable table;
  register_update_command(table, t.updater, loop.hooks());
  std::vector<Result<Json>> replies;
  table.dispatch("perform_self_update", {{"downloadUrl", "https://r.example/k"}, {"fallbackUrl", nullptr}, {"expectedSize", 1.5}},
                 [&](Result<Json> r) { replies.push_back(std::move(r)); });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok());
  EXPECT_TRUE(t.downloader->asked.empty());
}

}  // namespace
}  // namespace kittora
