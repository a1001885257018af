// Drives the real kittora-headless binary end to end over its JSON lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/json.h"
#include "db/database.h"
#include "testing/test_support.h"

extern char** environ;

namespace kittora {
namespace {

class Harness {
 public:
  Harness(const std::filesystem::path& data_dir, const std::filesystem::path& config_dir) {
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
    char* argv[] = {bin.data(), const_cast<char*>("--data-dir"), dd.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, environ), 0);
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
    std::string line = msg.dump() + "\n";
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

}  // namespace
}  // namespace kittora
