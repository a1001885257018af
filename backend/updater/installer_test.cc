#include "updater/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "lib/command_table.h"
#include "testing/test_support.h"
#include "updater/testing/release_fixture.h"
#include "updater/update_command.h"

namespace kittora {
namespace {

using testing::Bytes;
using testing::KeyPair;
namespace fs = std::filesystem;

// Serves bodies by URL from memory into the destination file, reporting a
// few sizes on the way like a real transfer.
class FakeDownloader final : public Downloader {
 public:
  std::map<std::string, Bytes> bodies;
  std::vector<std::string> asked;
  // While set, download() waits until released.
  bool hold = false;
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

  Status download(const std::string& url, const fs::path& dest,
                  const std::function<void(uint64_t)>& on_bytes) override {
    {
      std::unique_lock<std::mutex> lock(mu);
      asked.push_back(url);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return !hold; });
    }
    auto it = bodies.find(url);
    if (it == bodies.end()) {
      testing::write_bytes(dest, Bytes(100, 'x'));  // a partial body left behind
      return Error{kDownloadFailed};
    }
    const Bytes& body = it->second;
    on_bytes(body.size() / 2);
    on_bytes(body.size());
    testing::write_bytes(dest, body);
    return Status::success();
  }
};

// The real ELF check; the executable's path and the spawn are the test's.
class TestPlatform final : public UpdatePlatform {
 public:
  TestPlatform(fs::path exe, Status spawn_result, std::vector<fs::path>* spawned)
      : exe_(std::move(exe)), spawn_result_(std::move(spawn_result)), spawned_(spawned) {}
  Result<fs::path> executable_path() override { return exe_; }
  Result<bool> is_program(const fs::path& file) override { return elf_.is_program(file); }
  Status spawn(const fs::path& program) override {
    spawned_->push_back(program);
    return spawn_result_;
  }

 private:
  fs::path exe_;
  Status spawn_result_;
  std::vector<fs::path>* spawned_;
  LinuxUpdatePlatform elf_;
};

constexpr size_t kReleaseSize = kMinReleaseBytes + 4096;
const Bytes kOldProgram = testing::elf_program(4096, this_build_elf_target().machine, 0x11);

struct Installer {
  testing::TempDir dir;
  testing::RecordingShell events;
  KeyPair keys;
  FakeDownloader* downloader = nullptr;
  std::vector<fs::path> spawned;
  std::shared_ptr<SelfUpdater> updater;

  explicit Installer(Status spawn_result = Status::success()) {
    testing::write_bytes(exe(), kOldProgram);
    fs::permissions(exe(), fs::perms(0750));
    auto d = std::make_unique<FakeDownloader>();
    downloader = d.get();
    updater = std::make_shared<SelfUpdater>(
        std::move(d), std::make_unique<TestPlatform>(exe(), std::move(spawn_result), &spawned), events, keys.pk);
  }
  fs::path exe() const { return dir.path() / "kittora"; }
  fs::path backup() const { return dir.path() / "kittora.old"; }
  fs::path staging() const { return dir.path() / kStagingFileName; }
  void expect_untouched() const {
    EXPECT_EQ(testing::read_bytes(exe()), kOldProgram);
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(staging()));
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const Json& p : events.payloads("update-progress")) out.push_back(p["stage"].get<std::string>());
    return out;
  }
};

TEST(Installer, ChecksEveryDownloadBeforeReplacingAnything) {
  KeyPair stranger;
  struct Case {
    const char* name;
    std::function<Bytes(const KeyPair&)> body;
    const char* error;  // nullptr: installed
  };
  const Case cases[] = {
      {"too small", [](const KeyPair& k) { return testing::signed_with(testing::elf_program(30 * 1024), k); },
       kSizeRejected},
      {"a web page", [](const KeyPair& k) { return testing::signed_with(Bytes(kReleaseSize, '<'), k); }, kNotAProgram},
      {"another machine",
       [](const KeyPair& k) { return testing::signed_with(testing::elf_program(kReleaseSize, testing::other_machine()), k); },
       kNotAProgram},
      {"no signature", [](const KeyPair&) { return testing::elf_program(kReleaseSize); }, kBadSignature},
      {"someone else's signature",
       [&stranger](const KeyPair&) { return testing::signed_with(testing::elf_program(kReleaseSize), stranger); },
       kBadSignature},
      {"changed after signing",
       [](const KeyPair& k) {
         Bytes b = testing::signed_with(testing::elf_program(kReleaseSize), k);
         b[kReleaseSize / 2] ^= 1;
         return b;
       },
       kBadSignature},
      {"good", [](const KeyPair& k) { return testing::signed_with(testing::elf_program(kReleaseSize), k); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installer t;
    const Bytes body = c.body(t.keys);
    t.downloader->bodies["https://r.example/k"] = body;
    auto installed = t.updater->download_and_install({"  https://r.example/k ", std::nullopt, std::nullopt});
    if (c.error) {
      ASSERT_FALSE(installed.ok());
      EXPECT_EQ(installed.error(), c.error);
      t.expect_untouched();
      continue;
    }
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(testing::read_bytes(t.exe()), body);
    EXPECT_EQ(testing::read_bytes(t.backup()), kOldProgram);
    EXPECT_FALSE(fs::exists(t.staging()));
    EXPECT_EQ(fs::status(t.exe()).permissions(), fs::perms(0750)) << "the new program keeps the old one's mode";
    EXPECT_THAT(t.stages(), ::testing::ElementsAre("downloading", "downloading", "downloading", "verifying", "installing"));
  }
}

TEST(Installer, RefusesAddressesThatAreNotHttpsBeforeDownloading) {
  for (const char* url : {"http://r.example/k", "HTTPS://r.example/k", "ftp://r.example/k", ""}) {
    SCOPED_TRACE(url);
    Installer t;
    auto installed = t.updater->download_and_install({url, "https://r.example/k", std::nullopt});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kInvalidDownloadUrl);
    EXPECT_TRUE(t.downloader->asked.empty());
    t.expect_untouched();
  }
}

TEST(Installer, TriesTheFallbackOnlyWhenItIsADifferentHttpsAddress) {
  struct Case {
    std::optional<std::string> fallback;
    std::vector<std::string> asked;
    bool installed;
  };
  const Case cases[] = {
      {"https://mirror.example/k", {"https://r.example/k", "https://mirror.example/k"}, true},
      {" https://r.example/k ", {"https://r.example/k"}, false},
      {"http://mirror.example/k", {"https://r.example/k"}, false},
      {std::nullopt, {"https://r.example/k"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback.value_or("(none)"));
    Installer t;
    t.downloader->bodies["https://mirror.example/k"] = testing::signed_with(testing::elf_program(kReleaseSize), t.keys);
    auto installed = t.updater->download_and_install({"https://r.example/k", c.fallback, std::nullopt});
    EXPECT_EQ(t.downloader->asked, c.asked);
    EXPECT_EQ(installed.ok(), c.installed);
    if (!c.installed) {
      EXPECT_EQ(installed.error(), kDownloadFailed);
      t.expect_untouched();
    }
  }
}

TEST(Installer, FailedRestartPutsTheOldProgramBack) {
  Installer t(Error{"Exec format error"});
  const Bytes body = testing::signed_with(testing::elf_program(kReleaseSize), t.keys);
  t.downloader->bodies["https://r.example/k"] = body;
  auto installed = t.updater->download_and_install({"https://r.example/k", std::nullopt, std::nullopt});
  ASSERT_TRUE(installed.ok()) << installed.error();
  Status restarted = t.updater->restart(installed.value());
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error(), "启动新版程序失败，已自动回滚: Exec format error");
  ASSERT_EQ(t.spawned.size(), 1u);
  EXPECT_EQ(t.spawned[0], t.exe());
  t.expect_untouched();
}

TEST(Installer, StartupCleanupRemovesTheBackup) {
  Installer t;
  testing::write_bytes(t.backup(), kOldProgram);
  TestPlatform platform(t.exe(), Status::success(), &t.spawned);
  cleanup_old_exe_on_startup(platform);
  EXPECT_FALSE(fs::exists(t.backup()));
  EXPECT_TRUE(fs::exists(t.exe()));
  cleanup_old_exe_on_startup(platform);  // nothing left: still quiet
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
  t.downloader->bodies["https://r.example/k"] = testing::signed_with(testing::elf_program(kReleaseSize), t.keys);
  t.downloader->hold = true;
  Loop loop;
  CommandTable table;
  register_update_command(table, t.updater, loop.hooks());

  std::vector<Result<Json>> replies;
  const Json args = {{"downloadUrl", "https://r.example/k"}, {"fallbackUrl", nullptr}, {"expectedSize", kReleaseSize}};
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
  t.downloader->bodies["https://r.example/k"] = testing::signed_with(testing::elf_program(kReleaseSize), t.keys);
  Loop loop;
  CommandTable table;
  register_update_command(table, t.updater, loop.hooks());
  std::vector<Result<Json>> replies;
  auto reply = [&](Result<Json> r) { replies.push_back(std::move(r)); };

  table.dispatch("perform_self_update", {{"downloadUrl", "https://r.example/missing"}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}}, reply);
  loop.run_next();
  table.dispatch("perform_self_update", {{"downloadUrl", "https://r.example/k"}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}}, reply);
  loop.run_next();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].error(), kDownloadFailed);
  EXPECT_EQ(replies[1].error(), "启动新版程序失败，已自动回滚: No such file or directory");
  EXPECT_EQ(loop.order, (std::vector<std::string>{"flush"})) << "no exit after a failed restart";
  t.expect_untouched();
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
