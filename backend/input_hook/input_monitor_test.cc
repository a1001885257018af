#include "input_hook/input_monitor.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "input_hook/handlers.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using namespace std::chrono_literals;
using testing::query_text;

class InputMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 5, 6, 14, 0, 0});
    clock->set_unix_ms(1'800'000'000'000);
    db = testing::open_db(dir.path() / "k.db", clock);
    counters = std::make_shared<SharedCounters>();
    counters->counters = RuntimeCounters::from_today(*db, *clock);
    monitor = std::make_unique<InputMonitor>(clock, db, counters, shell);
    set_primary_screen_size(1920, 1080);
  }
  Json last(const std::string& event) {
    auto all = shell.payloads(event);
    return all.empty() ? Json() : all.back();
  }
  RuntimeCounters& c() { return counters->counters; }

  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
  std::shared_ptr<SharedCounters> counters;
  testing::RecordingShell shell;
  std::unique_ptr<InputMonitor> monitor;
};

TEST_F(InputMonitorTest, KeyDownCountsAndEmitsBothEvents) {
  monitor->key_down(0x41);
  Json ev = last("input-activity");
  EXPECT_EQ(ev.dump(),
            R"({"kind":"key","keyCode":"A","keyLabel":"A","hand":"left","keyZone":0,"kpm":4,"todayKeys":1,)"
            R"("todayClicks":0,"todayScrolls":0,"todayDistanceM":0.0,"timestampMs":1800000000000})");
  EXPECT_EQ(last("cat-raw-input").dump(), R"({"kind":"keyDown","code":"KeyA"})");
  EXPECT_EQ(c().pending.keys["A"].count, 1u);
  EXPECT_EQ(c().pending.hourly[14].key_count, 1u);
  monitor->key_up(0x41);
  EXPECT_EQ(last("cat-raw-input").dump(), R"({"kind":"keyUp","code":"KeyA"})");
}

TEST_F(InputMonitorTest, KeyWithoutWebCodeIsCountedButSendsNoRawInput) {
  monitor->key_down(0x65);
  EXPECT_EQ(last("input-activity")["keyCode"], "VK_65");
  EXPECT_TRUE(shell.payloads("cat-raw-input").empty());
}

TEST_F(InputMonitorTest, KpmWindowIsFifteenSecondsInclusive) {
  for (int i = 0; i < 30; ++i) {
    monitor->key_down(0x41);
    clock->advance(333ms);
  }
  monitor->tick(0);
  EXPECT_EQ(last("stats-tick")["kpm"], 120);
  EXPECT_EQ(last("stats-tick")["mood"], "focused");
  EXPECT_EQ(last("stats-tick")["peakKpm"], 120);

  // The last key is now ~0.33 s old; 14.667 s more makes it exactly 15 s old: kept.
  clock->advance(14667ms);
  EXPECT_EQ(c().current_kpm(*clock), 4u);
  clock->advance(1ns);
  EXPECT_EQ(c().current_kpm(*clock), 0u);
  EXPECT_EQ(c().peak_kpm, 120u);  // the peak stays
}

TEST_F(InputMonitorTest, ActiveSecondsCountDistinctSecondsWithKeysOrButtons) {
  monitor->key_down(0x41);
  clock->advance(300ms);
  monitor->key_down(0x42);  // same second
  monitor->mouse_move(10, 10);
  clock->advance(1s);
  monitor->mouse_move(20, 20);  // moves never count
  EXPECT_EQ(c().today_active_seconds, 1u);
  monitor->mouse_action("scroll", -120);
  EXPECT_EQ(c().today_active_seconds, 2u);
  EXPECT_EQ(c().pending.active_seconds, 2u);
}

TEST_F(InputMonitorTest, MouseTravelIgnoresJumpsOf1500PixelsOrMore) {
  monitor->mouse_move(0, 0);
  monitor->mouse_move(1500, 0);  // exactly 1500: a jump
  EXPECT_EQ(c().today_distance_px, 0.0);
  monitor->mouse_move(1, 0);  // 1499
  EXPECT_EQ(c().today_distance_px, 1499.0);
  monitor->mouse_move(4, 4);  // 5
  EXPECT_EQ(c().pending.mouse_distance_px, 1504.0);
}

TEST_F(InputMonitorTest, MoveEventsAreThrottledTo24MsAndClamped) {
  monitor->mouse_move(10, 10);  // within 24 ms of start: counted, not emitted
  EXPECT_TRUE(shell.payloads("mouse-pos").empty());
  clock->advance(24ms);
  monitor->mouse_move(-50, 540);
  EXPECT_EQ(shell.payloads("mouse-pos").size(), 1u);
  EXPECT_EQ(last("cat-raw-input").dump(), R"({"kind":"mouseMoved","nx":0.0,"ny":0.5})");
  clock->advance(23ms);
  monitor->mouse_move(5000, 540);
  EXPECT_EQ(shell.payloads("mouse-pos").size(), 1u);
  clock->advance(1ms);
  monitor->mouse_move(5000, 2000);
  EXPECT_EQ(last("mouse-pos").dump(), R"({"nx":1.0,"ny":1.0})");
}

TEST_F(InputMonitorTest, MouseActions) {
  struct Case {
    const char* action;
    int32_t delta;
    const char* label;
    const char* raw;
  };
  for (const Case& k : {Case{"left_click", 0, "左键", R"({"kind":"mouseDown","button":"Left"})"},
                        Case{"right_click", 0, "右键", R"({"kind":"mouseDown","button":"Right"})"},
                        Case{"middle_click", 0, "中键", R"({"kind":"mouseDown","button":"Middle"})"},
                        Case{"scroll", 240, "滚轮", R"({"kind":"mouseWheel","delta":1})"},
                        Case{"scroll", -120, "滚轮", R"({"kind":"mouseWheel","delta":-1})"},
                        Case{"scroll", 0, "滚轮", R"({"kind":"mouseWheel","delta":1})"}}) {
    monitor->mouse_action(k.action, k.delta);
    Json ev = last("input-activity");
    EXPECT_EQ(ev["kind"], k.action);
    EXPECT_EQ(ev["keyLabel"], k.label);
    EXPECT_EQ(ev["hand"], "mouse");
    EXPECT_EQ(ev["keyZone"], 3);
    EXPECT_EQ(last("cat-raw-input").dump(), k.raw);
  }
  EXPECT_EQ(last("input-activity")["keyCode"], "SCROLL");
  EXPECT_EQ(c().today_clicks, 3u);
  EXPECT_EQ(c().today_scrolls, 3u);  // one per wheel message whatever the delta
  EXPECT_EQ(c().pending.hourly[14].mouse_clicks, 3u);
  monitor->mouse_up("Right");
  EXPECT_EQ(last("cat-raw-input").dump(), R"({"kind":"mouseUp","button":"Right"})");
}

TEST_F(InputMonitorTest, MoodFromKpmAndIdleTime) {
  struct Case {
    uint32_t kpm;
    int64_t idle;
    const char* mood;
  };
  for (const Case& k : {Case{140, 0, "hyper"}, Case{139, 0, "focused"}, Case{60, 500, "focused"},
                        Case{0, 180, "sleepy"}, Case{0, 179, "chill"}, Case{0, 6, "chill"},
                        Case{0, 5, "happy"}}) {
    EXPECT_STREQ(mood_for(k.kpm, k.idle), k.mood) << k.kpm << "/" << k.idle;
  }
  monitor->tick(0);  // no input since start: sleepy
  EXPECT_EQ(last("stats-tick").dump(),
            R"({"kpm":0,"todayKeys":0,"todayClicks":0,"todayScrolls":0,"todayDistanceM":0.0,)"
            R"("activeSeconds":0,"peakKpm":0,"mood":"sleepy","idleMs":0,"writeError":null})");
}

TEST_F(InputMonitorTest, IdleTimeCountsFromTheLastInputOfAnyKind) {
  const auto idle_after = [&](auto input) {
    input();
    clock->advance(2500ms);
    monitor->tick(0);
    return last("stats-tick")["idleMs"].get<int64_t>();
  };
  // Before any input it counts from the start.
  clock->advance(4s);
  monitor->tick(0);
  EXPECT_EQ(last("stats-tick")["idleMs"], 4000);
  // Pointer moves count, though not for the mood (keys and buttons only).
  EXPECT_EQ(idle_after([&] { monitor->mouse_move(10, 10); }), 2500);
  EXPECT_EQ(last("stats-tick")["mood"], "sleepy");
  EXPECT_EQ(idle_after([&] { monitor->key_down(0x41); }), 2500);
  EXPECT_EQ(idle_after([&] { monitor->mouse_action("left_click", 0); }), 2500);
  EXPECT_EQ(idle_after([&] { monitor->mouse_action("wheel", -120); }), 2500);
  // A release alone is no new input.
  EXPECT_EQ(idle_after([&] { monitor->key_up(0x41); }), 5000);
}

TEST_F(InputMonitorTest, TickFlushesEverySecondTick) {
  monitor->key_down(0x41);
  monitor->tick(0);
  EXPECT_EQ(query_text(*db, "SELECT count(*) FROM daily_stats"), "0");
  monitor->tick(1);
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats WHERE date='2026-05-06'"), "1");
  EXPECT_TRUE(c().pending.empty());
}

TEST_F(InputMonitorTest, MidnightRolloverFlushesUnderTheOldDate) {
  for (int i = 0; i < 5; ++i) monitor->key_down(0x41);
  clock->set_local({2026, 5, 7, 0, 0, 1});
  monitor->tick(0);  // an even tick: the rollover still writes the old day's counts
  EXPECT_EQ(query_text(*db, "SELECT key_count || '/' || peak_kpm FROM daily_stats WHERE date='2026-05-06'"),
            "5/20");
  EXPECT_EQ(last("stats-tick")["todayKeys"], 0);
  EXPECT_EQ(last("stats-tick")["kpm"], 20);  // the window carries over
  EXPECT_EQ(last("stats-tick")["peakKpm"], 20);  // and sets the new day's peak on the tick
  monitor->key_down(0x42);
  monitor->tick(1);
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats WHERE date='2026-05-07'"), "1");
}

TEST_F(InputMonitorTest, CountingAndEventsGoOnWhileTheStoreCannotWriteAndNothingIsLost) {
  // The store is full under us: the flush fails, its batch stays counted, and
  // the ticks say why until a write succeeds.
  query_text(*db, "PRAGMA max_page_count = " + query_text(*db, "PRAGMA page_count"));
  for (int i = 0; i < 2000; ++i) monitor->key_down(0x41 + i % 26);
  for (int i = 0; i < 3000; ++i) c().pending.keys["X" + std::to_string(i)] = KeyDelta{std::string(50, 'y'), 1};
  monitor->tick(1);
  EXPECT_EQ(c().pending.key_count, 2000u);
  EXPECT_EQ(last("stats-tick")["todayKeys"], 2000);
  EXPECT_EQ(last("stats-tick")["writeError"], "磁盘空间不足：database or disk is full");
  monitor->key_down(0x41);
  EXPECT_EQ(last("input-activity")["todayKeys"], 2001);
  monitor->tick(2);  // no write on an even tick: the notice stays
  EXPECT_EQ(last("stats-tick")["writeError"], "磁盘空间不足：database or disk is full");
  EXPECT_EQ(query_text(*db, "SELECT count(*) FROM daily_stats"), "0");
  // Room again: everything counted is written, and the live figure is the stored one.
  query_text(*db, "PRAGMA max_page_count = 1073741823");
  monitor->tick(3);
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats"), "2001");
  EXPECT_EQ(last("stats-tick")["todayKeys"], 2001);
  EXPECT_TRUE(last("stats-tick")["writeError"].is_null());
  EXPECT_EQ(RuntimeCounters::from_today(*db, *clock).today_keys, 2001u);
}

TEST_F(InputMonitorTest, ResetDiscardsPendingIncrements) {
  monitor->key_down(0x41);
  c().reset_today(*clock);
  monitor->tick(1);
  EXPECT_EQ(query_text(*db, "SELECT count(*) FROM daily_stats"), "0");
  EXPECT_EQ(last("stats-tick")["todayKeys"], 0);
}

TEST_F(InputMonitorTest, StartupCountersComeFromTodaysRow) {
  PendingDelta d;
  d.key_count = 42;
  d.left_clicks = 2;
  d.right_clicks = 1;
  d.peak_kpm = 64;
  ASSERT_TRUE(db->flush_delta("2026-05-06", d).ok());
  RuntimeCounters fresh = RuntimeCounters::from_today(*db, *clock);
  EXPECT_EQ(fresh.today_keys, 42u);
  EXPECT_EQ(fresh.today_clicks, 3u);
  EXPECT_EQ(fresh.peak_kpm, 64u);
  EXPECT_TRUE(fresh.pending.empty());
}

TEST_F(InputMonitorTest, AFailureInsideTheBookkeepingPoisonsTheCountersWhichThenSkipEventsButNotReleases) {
  auto failing = std::make_shared<testing::FailingClock>(clock);
  InputMonitor broken(failing, db, counters, shell);
  failing->fail = true;
  broken.key_down(0x41);  // fails inside the counters lock
  EXPECT_TRUE(counters->poisoned);
  failing->fail = false;
  shell.clear();
  monitor->key_down(0x41);
  monitor->mouse_action("left_click", 0);
  monitor->tick(1);
  EXPECT_TRUE(shell.payloads("input-activity").empty());
  EXPECT_TRUE(shell.payloads("stats-tick").empty());
  monitor->key_up(0x41);
  EXPECT_EQ(shell.payloads("cat-raw-input").size(), 1u);
}

TEST(InputHandlers, DoNothingBeforeTheMonitorStartsAndCountAfterwards) {
  ASSERT_EQ(current_input_monitor(), nullptr);
  // A started monitor lives (and ticks) until the process ends: so do these.
  auto* dir = new testing::TempDir;
  auto* shell = new testing::RecordingShell;
  auto clock = std::make_shared<FakeClock>();
  clock->set_local({2026, 5, 6, 14, 0, 0});
  auto db = testing::open_db(dir->path() / "k.db", clock);
  auto counters = std::make_shared<SharedCounters>();
  counters->counters = RuntimeCounters::from_today(*db, *clock);

  handle_key_down(0x41);
  handle_key_up(0x41);
  handle_mouse_move(10, 20);
  handle_mouse_action("left_click", 0);
  handle_mouse_up("Left");
  auto monitor = std::make_shared<InputMonitor>(clock, db, counters, *shell);
  start_input_monitor(monitor);
  ASSERT_EQ(current_input_monitor(), monitor.get());
  handle_key_down(0x42);
  // Only what came after the start reached the monitor.
  const std::vector<Json> activity = shell->payloads("input-activity");
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0]["keyCode"], "B");
  std::lock_guard<std::mutex> guard(counters->mu);
  EXPECT_EQ(counters->counters.today_keys, 1u);
  EXPECT_EQ(counters->counters.today_clicks, 0u);
}

// Stands in for the platform's focus source: it reports a change of the
// window in front the way the X11 and Windows sources do, once per change.
class FakeFocusSource {
 public:
  explicit FakeFocusSource(InputMonitor& monitor) : monitor_(monitor) {}
  void bring_to_front(const std::string& program) { monitor_.focus_changed(program); }

 private:
  InputMonitor& monitor_;
};

// Keys and clicks per program: counted for the program in front as the
// platform's focus source names it, only with the user's consent, never for
// an excluded program, and written with the other counts.
class ProgramCountsTest : public InputMonitorTest {
 protected:
  void SetUp() override {
    InputMonitorTest::SetUp();
    focus = std::make_unique<FakeFocusSource>(*monitor);
  }
  void consent(bool on, std::vector<std::string> excluded = default_app_stats_excluded()) {
    monitor->set_program_policy(ProgramPolicy::from(on, excluded));
  }
  // Runs a script: "@name" brings a program to the front ("@" alone: none
  // known), "k" is a key, "c" a left click, "s" a wheel step.
  void play(const std::vector<std::string>& script) {
    for (const std::string& step : script) {
      if (step[0] == '@') {
        focus->bring_to_front(step.substr(1));
      } else if (step == "k") {
        monitor->key_down(0x41);
      } else if (step == "c") {
        monitor->mouse_action("left_click", 0);
      } else {
        monitor->mouse_action("scroll", 120);
      }
    }
  }
  std::string stored_programs() {
    return query_text(*db,
                      "SELECT ifnull(group_concat(date || ' ' || program || '=' || key_count || '/' || click_count, "
                      "'; '), '') FROM (SELECT * FROM program_stats ORDER BY date, program)");
  }

  std::unique_ptr<FakeFocusSource> focus;
};

struct ScriptCase {
  const char* name;
  bool consent;
  std::vector<std::string> script;
  const char* stored;  // program_stats after the tick's write
};

TEST_F(ProgramCountsTest, KeysAndClicksCountForTheProgramInFrontOnlyWithConsentAndNeverForAnExcludedOne) {
  const std::vector<ScriptCase> cases = {
      {"without consent nothing is kept per program", false, {"@firefox", "k", "k", "c"}, ""},
      {"keys and clicks, not wheel steps", true, {"@firefox", "k", "k", "c", "s", "s"},
       "2026-05-06 firefox=2/1"},
      {"each program its own", true, {"@firefox", "k", "@Code", "k", "k", "c", "@firefox", "c"},
       "2026-05-06 Code=2/1; 2026-05-06 firefox=1/1"},
      {"a password manager, by any case", true, {"@KeePassXC", "k", "k", "@Bitwarden", "c", "@xterm", "k"},
       "2026-05-06 xterm=1/0"},
      {"no program known", true, {"@", "k", "c", "@xterm", "k"}, "2026-05-06 xterm=1/0"},
      {"before any focus change", true, {"k", "c"}, ""},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    query_text(*db, "DELETE FROM program_stats");
    query_text(*db, "DELETE FROM daily_stats");
    focus->bring_to_front("");
    consent(c.consent);
    play(c.script);
    monitor->tick(1);
    EXPECT_EQ(stored_programs(), c.stored);
  }
  // Kept per program or not, the day's totals count them all.
  EXPECT_EQ(query_text(*db, "SELECT key_count || '/' || left_clicks FROM daily_stats"), "1/1");
}

TEST_F(ProgramCountsTest, TurningItOffStopsAtOnceAndAnExclusionTakesEffectForTheProgramInFront) {
  consent(true);
  play({"@firefox", "k", "k"});
  consent(false);
  play({"k", "c", "@Code", "k"});
  consent(true, {"code"});
  play({"k", "@firefox", "k"});
  consent(true, {});
  play({"@Code", "c"});
  monitor->tick(1);
  EXPECT_EQ(stored_programs(), "2026-05-06 Code=0/1; 2026-05-06 firefox=3/0");
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats"), "6");
}

TEST_F(ProgramCountsTest, AFailedWriteKeepsThePerProgramCountsUntilOneSucceedsAcrossMidnight) {
  consent(true);
  play({"@firefox", "k", "k", "c"});
  query_text(*db, "PRAGMA query_only = 1");
  monitor->tick(1);
  EXPECT_FALSE(counters->write_error.empty());
  clock->set_local({2026, 5, 7, 0, 0, 5});
  play({"k", "@Code", "k"});
  monitor->tick(1);
  EXPECT_EQ(stored_programs(), "");
  query_text(*db, "PRAGMA query_only = 0");
  monitor->tick(1);
  EXPECT_EQ(counters->write_error, "");
  EXPECT_EQ(stored_programs(), "2026-05-06 firefox=2/1; 2026-05-07 Code=1/0; 2026-05-07 firefox=1/0");
  monitor->tick(1);  // written once
  EXPECT_EQ(query_text(*db, "SELECT sum(key_count) FROM program_stats"), "4");
}

TEST_F(ProgramCountsTest, ADayOfManyProgramsStaysBoundedAndLosesNoCount) {
  consent(true, {});
  const size_t programs = kMaxProgramsPerDelta + 40;
  for (size_t i = 0; i < programs; ++i) play({"@tool-" + std::to_string(i), "k", "c"});
  EXPECT_EQ(c().pending.programs.size(), kMaxProgramsPerDelta + 1);
  // Held across a failed write and merged with later counts, still bounded.
  query_text(*db, "PRAGMA query_only = 1");
  monitor->tick(1);
  for (size_t i = 0; i < programs; ++i) play({"@other-" + std::to_string(i), "k"});
  EXPECT_EQ(c().pending.programs.size(), kMaxProgramsPerDelta + 1);
  query_text(*db, "PRAGMA query_only = 0");
  monitor->tick(1);
  EXPECT_EQ(query_text(*db, "SELECT count(*) FROM program_stats"), std::to_string(kMaxProgramsPerDelta + 1));
  EXPECT_EQ(query_text(*db, "SELECT sum(key_count) || '/' || sum(click_count) FROM program_stats"),
            std::to_string(2 * programs) + "/" + std::to_string(programs));
  EXPECT_EQ(query_text(*db, "SELECT key_count || '/' || click_count FROM program_stats WHERE program = '其他程序'"),
            std::to_string(40 + programs) + "/40");
}

TEST_F(ProgramCountsTest, ResettingTodayClearsTodaysProgramsAndKeepsEarlierDays) {
  consent(true);
  clock->set_local({2026, 5, 5, 23, 0, 0});
  play({"@firefox", "k"});
  monitor->tick(1);
  clock->set_local({2026, 5, 6, 9, 0, 0});
  play({"k", "k"});
  monitor->tick(1);
  ASSERT_TRUE(db->reset_today_stats().ok());
  EXPECT_EQ(stored_programs(), "2026-05-05 firefox=1/0");
}

}  // namespace
}  // namespace kittora
