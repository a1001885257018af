// Drives the real kittora-headless program end to end over its JSON lines.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/json.h"
#include "db/database.h"
#include "db/schema.h"
#include "headless/testing/harness.h"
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
  EXPECT_EQ(refused, (Json{{"id", 1}, {"err", "请求的嵌套层数过多（最多 64 层），未执行"}}));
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

}  // namespace
}  // namespace kittora
