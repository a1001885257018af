// Drives the real kittora-headless binary end to end over its JSON lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/database.h"
#include "testing/test_support.h"

extern char** environ;

namespace kittora {
namespace {

class Harness {
 public:
  Harness(const std::filesystem::path& data_dir, const std::filesystem::path& config_dir,
          std::vector<std::string> extra = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
    std::string bin = KITTORA_HEADLESS_BIN, dd = data_dir.string();
    std::vector<char*> argv = {bin.data(), const_cast<char*>("--data-dir"), dd.data()};
    for (std::string& a : extra) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Harness() {
    if (to_) fclose(to_);
    if (from_) fclose(from_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Sends one request and returns its answer; events seen meanwhile are kept.
  Json request(Json msg) {
    msg["id"] = ++next_id_;
    return request_line(msg.dump(), next_id_);
  }
  // Sends one line as it stands and waits for the answer to `id`.
  Json request_line(const std::string& text, int id) {
    next_id_ = id;
    std::string line = text + "\n";
    fputs(line.c_str(), to_);
    fflush(to_);
    char buf[1 << 16];
    while (fgets(buf, sizeof buf, from_)) {
      Json reply = Json::parse(buf);
      if (reply.contains("event")) {
        events.push_back(reply);
      } else if (reply["id"] == next_id_) {
        return reply;
      }
    }
    return Json{{"err", "harness closed its output"}};
  }
  int close_input_and_wait() {
    fclose(to_);
    to_ = nullptr;
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Sends `sig` with stdin still open and waits for the exit code.
  int signal_and_wait(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<Json> events;

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int next_id_ = 0;
  bool exited_ = false;
};

TEST(Headless, InjectedInputIsCountedSnapshottedAndFlushedAtEndOfInput) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  {
    Harness h(data, dir.path() / "config");
    for (uint32_t vk : {0x48u, 0x49u, 0x49u}) {
      ASSERT_EQ(h.request({{"inject", "key_down"}, {"args", {{"vk", vk}}}})["ok"], nullptr);
      h.request({{"inject", "key_up"}, {"args", {{"vk", vk}}}});
    }
    h.request({{"inject", "mouse_action"}, {"args", {{"action", "right_click"}, {"delta", 0}}}});
    // Events caused by an injection are written before its answer.
    ASSERT_GE(h.events.size(), 7u);
    EXPECT_EQ(h.events[0]["event"], "input-activity");
    EXPECT_EQ(h.events[0]["payload"]["keyCode"], "H");

    Json snap = h.request({{"cmd", "get_dashboard_snapshot"}, {"args", Json::object()}});
    ASSERT_TRUE(snap.contains("ok")) << snap.dump();
    EXPECT_EQ(snap["ok"]["today"]["keyCount"], 3);
    EXPECT_EQ(snap["ok"]["topKeys"][0]["keyCode"], "I");

    Json bad = h.request({{"cmd", "resize_pet_window"}, {"args", {{"width", 400}}}});
    EXPECT_EQ(bad["err"], "command \"resize_pet_window\": argument \"height\" is missing");

    // Counted after the snapshot: only the final flush at exit can write it.
    h.request({{"inject", "mouse_action"}, {"args", {{"action", "scroll"}, {"delta", -120}}}});
    EXPECT_EQ(h.close_input_and_wait(), 0);
  }
  auto clock = std::make_shared<SystemClock>();
  auto db = Database::open(data / "kittora.db", clock, testing::test_cipher());
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(testing::query_text(*db.value(),
                                "SELECT key_count || '/' || right_clicks || '/' || scroll_count FROM daily_stats"),
            "3/1/1");
}

TEST(Headless, AFileThatIsNotADatabaseStopsStartUp) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "data");
  FILE* f = fopen((dir.path() / "data" / "kittora.db").c_str(), "w");
  fputs(std::string(4096, 'z').c_str(), f);
  fclose(f);
  std::string cmd = std::string("XDG_CONFIG_HOME=") + (dir.path() / "config").string() + " " +
                    KITTORA_HEADLESS_BIN + " --data-dir " + (dir.path() / "data").string() +
                    " </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512] = {0};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  int status = pclose(p);
  EXPECT_EQ(std::string(buf, n), "failed to open sqlite db: file is not a database\n");
  EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST(Headless, SigtermAndSigintAreOrderlyExitsThatFlushTheCounts) {
  for (int sig : {SIGTERM, SIGINT}) {
    testing::TempDir dir;
    const auto data = dir.path() / "data";
    {
      Harness h(data, dir.path() / "config");
      ASSERT_EQ(h.request({{"inject", "key_down"}, {"args", {{"vk", 0x41}}}})["ok"], nullptr);
      EXPECT_EQ(h.signal_and_wait(sig), 0) << sig;
    }
    auto db = Database::open(data / "kittora.db", std::make_shared<SystemClock>(), testing::test_cipher());
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(testing::query_text(*db.value(), "SELECT key_count FROM daily_stats"), "1") << sig;
  }
}

TEST(Headless, PointerPositionsAreNormalisedByTheScreenOption) {
  testing::TempDir dir;
  Harness h(dir.path() / "data", dir.path() / "config", {"--screen", "1000x500"});
  auto positions = [](const std::vector<Json>& events) {
    std::vector<Json> found;
    for (const Json& e : events) {
      if (e["event"] == "mouse-pos") found.push_back(e["payload"]);
    }
    return found;
  };
  // Moves are emitted at most every few milliseconds from the start: move
  // until one is.
  auto move_until_emitted = [&](Harness& harness, int x, int y) {
    for (int i = 0; i < 100000 && positions(harness.events).empty(); ++i) {
      harness.request({{"inject", "mouse_move"}, {"args", {{"x", x}, {"y", y}}}});
    }
    return positions(harness.events);
  };
  EXPECT_EQ(move_until_emitted(h, 250, 400), (std::vector<Json>{Json{{"nx", 0.25}, {"ny", 0.8}}}));
  EXPECT_EQ(h.close_input_and_wait(), 0);

  // Without the option: 1920x1080.
  testing::TempDir other;
  Harness d(other.path() / "data", other.path() / "config");
  EXPECT_EQ(move_until_emitted(d, 960, 270), (std::vector<Json>{Json{{"nx", 0.5}, {"ny", 0.25}}}));
}

TEST(Headless, ARequestCutInsideAnEmojiIsAnswered) {
  testing::TempDir dir;
  Harness h(dir.path() / "data", dir.path() / "config");
  Json saved = h.request_line(R"({"id":1,"cmd":"update_settings","args":{"settings":{"userName":"Mia \ud83d"}}})", 1);
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(saved["ok"]["userName"], "Mia \xEF\xBF\xBD");
  EXPECT_EQ(h.request_line(R"({"id":2,"cmd":"get_settings","args":{}})", 2)["ok"]["userName"], "Mia \xEF\xBF\xBD");
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

TEST(Headless, StartsAndCountsWithoutACredentialKey) {
  testing::TempDir dir;
  // The config "folder" is a file: no key file can be made, and no session bus.
  FILE* f = fopen((dir.path() / "config").c_str(), "w");
  fclose(f);
  std::string cmd = std::string("printf '%s\\n' '{\"id\":1,\"inject\":\"key_down\",\"args\":{\"vk\":65}}' "
                                "'{\"id\":2,\"cmd\":\"update_settings\",\"args\":{\"settings\":{\"aiApiKey\":\"k\"}}}' "
                                "'{\"id\":3,\"cmd\":\"get_dashboard_snapshot\",\"args\":{}}' | env -u DBUS_SESSION_BUS_ADDRESS "
                                "XDG_CONFIG_HOME=") +
                    (dir.path() / "config" / "sub").string() + " " + KITTORA_HEADLESS_BIN + " --data-dir " +
                    (dir.path() / "data").string() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<Json> answers;
  char buf[1 << 16];
  while (fgets(buf, sizeof buf, p)) {
    Json line = Json::parse(buf);
    if (line.contains("id")) answers.push_back(line);
  }
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1]["err"], kCredentialKeyUnavailable);
  EXPECT_EQ(answers[2]["ok"]["today"]["keyCount"], 1);
}

}  // namespace
}  // namespace kittora
