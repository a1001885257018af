#include "commands/stats_backup_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "app/app.h"
#include "db/database.h"
#include "input_hook/counters.h"
#include "input_hook/input_monitor.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::query_text;

class RestoreStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 7, 1, 9, 15, 0});
    auto created = App::create(dir.path() / "data", shell, clock);
    ASSERT_TRUE(created.ok()) << created.error();
    app = std::move(created).value();
    monitor = std::make_unique<InputMonitor>(clock, app->state().db, app->state().counters, shell);
  }
  Result<Json> call(const std::string& cmd, const Json& args = Json::object()) {
    return app->commands().call(cmd, args);
  }
  void type(int n) {
    for (int i = 0; i < n; ++i) monitor->key_down(0x41);
  }
  uint64_t live_keys() {
    SharedCounters& c = *app->state().counters;
    std::lock_guard<std::mutex> guard(c.mu);
    return c.counters.today_keys;
  }
  std::string stored_keys() {
    return query_text(*app->state().db, "SELECT key_count FROM daily_stats WHERE date = '2026-07-01'");
  }
  Json exported_snapshot() {
    auto text = call("export_data_json");
    EXPECT_TRUE(text.ok()) << text.error();
    return Json::parse(text.value().get<std::string>());
  }

  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  testing::RecordingShell shell;
  std::unique_ptr<App> app;
  std::unique_ptr<InputMonitor> monitor;
};

TEST_F(RestoreStatsTest, TodaysLiveFiguresFollowTheRestoredRowAndTheNextFlushAddsOnlyNewCounts) {
  type(3);  // pending when the export is asked for: the backup still holds them
  const Json backup = exported_snapshot();
  ASSERT_TRUE(call("reset_today_stats").ok());
  type(1);  // pending during the restore
  EXPECT_EQ(live_keys(), 1u);

  auto restored = call("restore_stats_backup", {{"snapshot", backup}});
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(restored.value(),
            (Json{{"days", 1}, {"hours", 1}, {"keys", 1}, {"achievements", 0}, {"complete", true}}));
  // The key typed after the reset was written first; the backup's 3 is larger.
  EXPECT_EQ(stored_keys(), "3");
  EXPECT_EQ(live_keys(), 3u);

  type(2);
  EXPECT_EQ(live_keys(), 5u);
  auto again = call("restore_stats_backup", {{"snapshot", backup}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(live_keys(), 5u);
  app->orderly_exit();
  EXPECT_EQ(stored_keys(), "5");
  EXPECT_EQ(query_text(*app->state().db, "SELECT count FROM key_stats"), "5");
}

TEST_F(RestoreStatsTest, ASnapshotThatDoesNotReadIsRefusedBeforeAnythingIsWritten) {
  type(2);
  Json backup = exported_snapshot();
  backup["statsTables"]["days"][0]["keyCount"] = -3;
  auto refused = call("restore_stats_backup", {{"snapshot", backup}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "command \"restore_stats_backup\": argument \"snapshot\" statsTables.days[0].keyCount must be a whole "
            "number of 0 or more");
  auto missing = call("restore_stats_backup");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command \"restore_stats_backup\": argument \"snapshot\" is missing");
  EXPECT_EQ(stored_keys(), "2");
}

TEST_F(RestoreStatsTest, AnExportWithBrokenCountersStillHoldsWhatIsStored) {
  type(2);
  ASSERT_TRUE(call("get_dashboard_snapshot").ok());
  auto failing = std::make_shared<testing::FailingClock>(clock);
  InputMonitor broken(failing, app->state().db, app->state().counters, shell);
  failing->fail = true;
  broken.key_down(0x41);  // a failure inside the counters lock
  const Json backup = exported_snapshot();
  EXPECT_EQ(backup["statsTables"]["days"][0]["keyCount"], 2);
  auto restored = call("restore_stats_backup", {{"snapshot", backup}});
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), kPoisonedLock);
}

}  // namespace
}  // namespace kittora
