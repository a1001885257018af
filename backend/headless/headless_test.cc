// Drives the real kittora-headless program end to end over its JSON lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "core/json.h"
#include "db/database.h"
#include "db/schema.h"
#include "headless/testing/harness.h"
#include "shell/file_gate.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;
using testing::ChildStderr;
using testing::Harness;
using testing::harness_options;
using testing::StopRequest;

// A line without its line break (CR LF from a Windows program's stderr).
std::string chomp(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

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

// A data file the program cannot use stops the start with one line on
// stderr that names it, a failing status, and the file exactly as it was.
// The harness is the app's window shell over JSON lines: each page has its
// own commands, files are read only after a dialog of this run chose them,
// and window operations and dialogs are lines the test reads.
TEST(Headless, PagesAreAnsweredByTheWindowShellWithItsFileGateAndWindowOperations) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "notes.json").string();
  std::ofstream(file) << "{\"a\":1}";
  Harness h(dir.path() / "data", dir.path() / "config");
  const Json read{{"cmd", "read_text_file"}, {"args", {{"path", file}}}};
  const Json open{{"cmd", "dialog_open_file"}, {"args", {{"title", "导入"}, {"filterExtension", "json"}}}};
  EXPECT_EQ(h.request(read)["err"], kNotChosen);
  EXPECT_EQ(h.request(open)["ok"], nullptr) << "no answer queued: the user cancels";
  EXPECT_EQ(h.request({{"dialog_answer", file}})["ok"], nullptr);
  EXPECT_EQ(h.request(open)["ok"], file);
  EXPECT_EQ(h.request(read)["ok"], "{\"a\":1}");
  const auto shown = std::count_if(h.elsewhere.begin(), h.elsewhere.end(), [](const Json& line) {
    return line.contains("dialog") && line["page"] == "dashboard" && line["dialog"]["title"] == "导入" &&
           line["dialog"]["save"] == false && line["dialog"]["filterExtension"] == "json";
  });
  EXPECT_EQ(shown, 2);

  struct Case {
    const char* page;
    const char* cmd;
    bool served;
    const char* window;  // the window operation it writes; empty: none
  };
  const Case cases[] = {
      {"pet", "window_start_dragging", true, "start_window_drag"},
      {"dashboard", "window_minimize", true, "minimize_window"},
      {"dashboard", "dashboard_release", true, ""},
      {"pet", "dashboard_release", false, ""},
      {"pet", "pet_ready", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.cmd);
    h.elsewhere.clear();
    const Json answer = h.request({{"page", c.page}, {"cmd", c.cmd}, {"args", Json::object()}});
    EXPECT_EQ(answer["page"], c.page);
    EXPECT_EQ(answer.contains("ok"), c.served) << answer.dump();
    std::vector<std::string> written;
    for (const Json& line : h.elsewhere) {
      if (line.contains("window")) written.push_back(line["window"].get<std::string>() + " " + line["page"].get<std::string>());
    }
    EXPECT_EQ(written, *c.window ? std::vector<std::string>{std::string(c.window) + " " + c.page}
                                 : std::vector<std::string>{});
  }
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

TEST(Headless, ADataFileThatCannotBeUsedStopsStartUpAndIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string before_name, after_name;  // the message around the file's name
  };
  const std::vector<Case> cases = {
      {"not a database",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << std::string(4096, 'z'); },
       "无法打开数据文件 ", "：file is not a database"},
      {"a view in daily_stats' place",
       [](const std::filesystem::path& file) {
         sqlite3* conn = nullptr;
         ASSERT_EQ(sqlite3_open(file.string().c_str(), &conn), SQLITE_OK);
         EXPECT_EQ(sqlite3_exec(conn, "CREATE VIEW daily_stats AS SELECT 1 AS date", nullptr, nullptr, nullptr),
                   SQLITE_OK);
         sqlite3_close(conn);
       },
       "数据文件 ", " 中的表 daily_stats（是视图而不是数据表）与本程序所需的结构不符，无法自动修复；为保护数据，文件未做任何改动"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto file = dir.path() / "data" / "kittora.db";
    std::filesystem::create_directories(file.parent_path());
    c.make(file);
    auto bytes = [&file] {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    ChildOptions options = harness_options(dir.path() / "data", dir.path() / "config");
    options.stderr_mode = ChildStderr::kMerge;
    ChildProcess child(KITTORA_HEADLESS_BIN, options);
    ASSERT_TRUE(child.started());
    child.close_input();
    std::vector<std::string> output;
    while (auto line = child.read_line()) output.push_back(chomp(*line));
    EXPECT_EQ(output, std::vector<std::string>{"failed to open sqlite db: " + c.before_name + display_path(file) +
                                               c.after_name});
    EXPECT_NE(child.wait(), 0);
    EXPECT_TRUE(bytes() == before) << "the file was changed";
    size_t beside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) beside += entry.path() != file;
    EXPECT_EQ(beside, 0u);
  }
}

TEST(Headless, TheSystemsStopRequestsAreOrderlyExitsThatFlushTheCounts) {
  for (StopRequest stop : {StopRequest::kInterrupt, StopRequest::kTerminate}) {
    testing::TempDir dir;
    const auto data = dir.path() / "data";
    {
      Harness h(data, dir.path() / "config");
      ASSERT_EQ(h.request({{"inject", "key_down"}, {"args", {{"vk", 0x41}}}})["ok"], nullptr);
      const std::optional<int> code = h.stop_and_wait(stop);
      // Wine cannot send Ctrl+Break (Windows' terminate request) to a console.
      if (!code && stop == StopRequest::kTerminate) GTEST_SKIP() << "this system cannot send the terminate request";
      EXPECT_EQ(code, 0) << static_cast<int>(stop);
    }
    auto db = Database::open(data / "kittora.db", std::make_shared<SystemClock>(), testing::test_cipher());
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(testing::query_text(*db.value(), "SELECT key_count FROM daily_stats"), "1") << static_cast<int>(stop);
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

TEST(Headless, ARequestNestedTooDeepIsAnsweredAndTheNextOneServed) {
  testing::TempDir dir;
  Harness h(dir.path() / "data", dir.path() / "config");
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const Json refused = h.request_line(R"({"id":1,"cmd":"get_settings","args":)" + deep + "}", 1);
  EXPECT_EQ(refused, (Json{{"id", 1}, {"err", "请求的嵌套层数过多（最多 64 层），未执行"}, {"page", "dashboard"}}));
  EXPECT_EQ(h.request_line(R"({"id":2,"cmd":"get_settings","args":{}})", 2)["ok"]["userName"], "Nimbi");
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

TEST(Headless, StartsAndCountsWithoutACredentialKey) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows key file lives in the user's application-data folder, which a test cannot hide";
#endif
  testing::TempDir dir;
  // The config "folder" is a file: no key file can be made, and no session bus.
  FILE* f = fopen((dir.path() / "config").string().c_str(), "w");
  fclose(f);
  ChildOptions options = harness_options(dir.path() / "data", dir.path() / "config" / "sub");
  options.unset_env = {"DBUS_SESSION_BUS_ADDRESS"};
  options.stderr_mode = ChildStderr::kDiscard;
  ChildProcess child(KITTORA_HEADLESS_BIN, options);
  ASSERT_TRUE(child.started());
  child.write(R"({"id":1,"inject":"key_down","args":{"vk":65}})" "\n"
              R"({"id":2,"cmd":"update_settings","args":{"settings":{"aiApiKey":"k"}}})" "\n"
              R"({"id":3,"cmd":"get_dashboard_snapshot","args":{}})" "\n");
  child.close_input();
  std::vector<Json> answers;
  while (auto line = child.read_line()) {
    Json parsed = Json::parse(*line);
    if (parsed.contains("id")) answers.push_back(parsed);
  }
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1]["err"], kCredentialKeyUnavailable);
  EXPECT_EQ(answers[2]["ok"]["today"]["keyCount"], 1);
}

// Presses and releases each key once through the injection path.
void type(Harness& h, const std::vector<uint32_t>& keys) {
  for (uint32_t vk : keys) {
    ASSERT_EQ(h.request({{"inject", "key_down"}, {"args", {{"vk", vk}}}})["ok"], nullptr);
    h.request({{"inject", "key_up"}, {"args", {{"vk", vk}}}});
  }
}

std::vector<uint32_t> times(uint32_t vk, int n) { return std::vector<uint32_t>(static_cast<size_t>(n), vk); }

bool is_tick(const Json& e) { return e["event"] == "stats-tick"; }
bool tick_failing(const Json& e) { return is_tick(e) && e["payload"]["writeError"].is_string(); }
bool tick_saved(const Json& e) { return is_tick(e) && e["payload"]["writeError"].is_null(); }

std::string stored(const std::filesystem::path& data, const std::string& sql) {
  auto db = Database::open(data / "kittora.db", std::make_shared<SystemClock>(), testing::test_cipher());
  EXPECT_TRUE(db.ok());
  return db.ok() ? testing::query_text(*db.value(), sql) : std::string();
}

// Keys typed while the store cannot be written stay counted, the ticks say
// why until a write succeeds, and every key is stored afterwards: by the next
// flush and by the final one at the end of input. A restart starts from them.
TEST(Headless, CountsTypedWhileAnotherProgramHoldsTheWriteLockAreAllStored) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  {
    Harness h(data, dir.path() / "config");
    type(h, times(0x41, 10));
    {
      testing::WriteLockHolder holder(data / "kittora.db");
      ASSERT_TRUE(holder.held());
      type(h, times(0x42, 10));
      const std::optional<Json> failing = h.wait_for_event(tick_failing);
      EXPECT_TRUE(failing) << "no tick said that the counts could not be written";
      if (failing) EXPECT_EQ(failing->at("payload")["writeError"], "数据库正被其他程序占用：database is locked");
      type(h, times(0x43, 10));
    }
    // The first write after the release may carry only the batch it took
    // before; the next flush writes the rest.
    const std::optional<Json> saved = h.wait_for_event(
        [&](const Json& e) { return tick_saved(e) && stored(data, "SELECT key_count FROM daily_stats") == "30"; });
    ASSERT_TRUE(saved) << "the notice did not clear, or not every key was stored, once the lock was released";
    EXPECT_EQ(saved->at("payload")["todayKeys"], 30);
    type(h, times(0x44, 5));
    EXPECT_EQ(h.close_input_and_wait(), 0);
  }
  EXPECT_EQ(stored(data, "SELECT key_count FROM daily_stats"), "35");
  EXPECT_EQ(stored(data, "SELECT group_concat(key_code || '=' || count, ',') FROM "
                         "(SELECT * FROM key_stats ORDER BY key_code)"),
            "A=10,B=10,C=10,D=5");
  Harness again(data, dir.path() / "config");
  const std::optional<Json> first = again.wait_for_event(is_tick);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("payload")["todayKeys"], 35);
  EXPECT_TRUE(first->at("payload")["writeError"].is_null());
}

// The harness serves commands on its one loop, as the window shell does on
// the main loop: with the write lock held elsewhere, reads answer from what
// is stored and writes with the lock's error, each well within a second
// (the busy timeout is 5 s).
TEST(Headless, CommandsAnswerQuicklyWhileAnotherProgramHoldsTheWriteLock) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  Harness h(data, dir.path() / "config");
  type(h, times(0x41, 3));
  ASSERT_EQ(h.request({{"cmd", "get_dashboard_snapshot"}, {"args", Json::object()}})["ok"]["today"]["keyCount"], 3);
  testing::WriteLockHolder holder(data / "kittora.db");
  ASSERT_TRUE(holder.held());
  type(h, times(0x42, 2));
  struct Case {
    const char* cmd;
    Json args;
    bool answers;  // with a value; else with the lock's error
  };
  const Case cases[] = {
      {"get_dashboard_snapshot", Json::object(), true},
      {"get_settings", Json::object(), true},
      {"get_clipboard_state", Json::object(), true},
      {"update_settings", {{"settings", {{"userName", "Mia"}}}}, false},
      {"reset_today_stats", Json::object(), false},
      {"get_dashboard_snapshot", Json::object(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto started = std::chrono::steady_clock::now();
    const Json answer = h.request({{"cmd", c.cmd}, {"args", c.args}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    if (c.answers) {
      EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    } else {
      ASSERT_TRUE(answer.contains("err")) << answer.dump();
      EXPECT_EQ(answer["err"].get<std::string>().rfind(kDatabaseBusy, 0), 0u) << answer["err"];
    }
  }
  // Today as counted, ahead of the store.
  EXPECT_EQ(h.request({{"cmd", "get_dashboard_snapshot"}, {"args", Json::object()}})["ok"]["today"]["keyCount"], 5);
  holder.release();
  const std::optional<Json> saved = h.wait_for_event(
      [&](const Json& e) { return tick_saved(e) && stored(data, "SELECT key_count FROM daily_stats") == "5"; });
  EXPECT_TRUE(saved) << "the keys typed meanwhile were not stored once the lock was released";
  EXPECT_EQ(h.close_input_and_wait(), 0);
}

#ifdef __linux__
// A full disk: a small file system of its own, filled up while the harness
// runs. Keys typed meanwhile are stored once there is room again.
TEST(Headless, CountsTypedWhileTheDiskIsFullAreStoredOnceThereIsRoom) {
  testing::TempDir dir;
  const auto small = dir.path() / "small";
  std::filesystem::create_directories(small);
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) GTEST_SKIP() << "mount: " << std::strerror(errno);
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const auto data = small / "data";
  const auto filler = small / "filler";
  {
    Harness h(data, dir.path() / "config");
    type(h, times(0x41, 5));
    ASSERT_TRUE(h.request({{"cmd", "get_dashboard_snapshot"}, {"args", Json::object()}}).contains("ok"));
    {
      FILE* f = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      const std::string block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
    type(h, times(0x42, 20));
    const std::optional<Json> failing = h.wait_for_event(tick_failing);
    EXPECT_TRUE(failing) << "no tick said that the counts could not be written";
    if (failing) EXPECT_EQ(failing->at("payload")["writeError"], "磁盘空间不足：database or disk is full");
    type(h, times(0x43, 10));
    std::filesystem::remove(filler);
    const std::optional<Json> saved = h.wait_for_event(tick_saved);
    ASSERT_TRUE(saved) << "the notice did not clear once there was room";
    type(h, times(0x44, 5));
    EXPECT_EQ(h.close_input_and_wait(), 0);
  }
  EXPECT_EQ(stored(data, "SELECT key_count FROM daily_stats"), "40");
}
#endif

}  // namespace
}  // namespace kittora
