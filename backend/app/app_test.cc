#include "app/app.h"

#include "core/sound_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "core/sound_output.h"
#include "db/database.h"
#include "extensions/update_check.h"
#include "input_hook/counters.h"
#include "input_hook/input_monitor.h"
#include "models/settings.h"
#include "platform/linux/update_platform_linux.h"
#include "testing/test_support.h"
#include "updater/curl_downloader.h"
#include "updater/installer.h"

namespace kittora {
namespace {

using testing::query_text;
namespace fs = std::filesystem;

// True once pred() holds, false when it still does not after 20 s.
bool eventually(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 7, 1, 9, 15, 0});
    clock->set_unix_ms(1'790'000'000'123);
    auto created = App::create(dir.path() / "data", shell, clock);
    ASSERT_TRUE(created.ok()) << created.error();
    app = std::move(created).value();
  }
  Result<Json> call(const std::string& cmd, const Json& args = Json::object()) {
    return app->commands().call(cmd, args);
  }
  Database& db() { return *app->state().db; }

  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  testing::RecordingShell shell;
  std::unique_ptr<App> app;
};

TEST_F(AppTest, UpdateSettingsSavesAppliesWritesAutostartAndBroadcasts) {
  Json s = settings_to_json(AppSettings{});
  s["autoStart"] = true;
  s["petVisible"] = false;
  auto r = call("update_settings", {{"settings", s}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), s);
  EXPECT_EQ(shell.payloads("settings-updated").back(), s);
  EXPECT_EQ(shell.applied_visible.back(), false);
  EXPECT_FALSE(db().get_settings().value().pet_visible);

  const auto entry = dir.path() / "config" / "autostart" / (std::string(kAppId) + ".desktop");
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/"), std::string::npos) << text.str();

  s["autoStart"] = false;
  ASSERT_TRUE(call("update_settings", {{"settings", s}}).ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  ASSERT_TRUE(call("update_settings", {{"settings", s}}).ok());  // nothing to remove: still fine
}

TEST_F(AppTest, AnOversizedSettingIsRefusedNamingItAndNothingChanges) {
  Json s = settings_to_json(AppSettings{});
  s["userName"] = std::string(257, 'x');
  s["petVisible"] = false;
  auto refused = call("update_settings", {{"settings", s}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "设置项“userName”过长（最多 256 个字符）");
  EXPECT_TRUE(shell.payloads("settings-updated").empty());
  EXPECT_TRUE(shell.applied_visible.empty());
  EXPECT_EQ(db().get_settings().value(), AppSettings{});

  // A record stored before there were bounds is still read and toggled whole.
  AppSettings stored;
  stored.user_name = std::string(300'000, 'x');
  ASSERT_TRUE(db().save_settings(stored).ok());
  ASSERT_TRUE(call("toggle_pet_window").ok());
  EXPECT_EQ(db().get_settings().value().user_name.size(), 300'000u);
  EXPECT_EQ(call("get_settings").value()["userName"].get<std::string>().size(), 300'000u);
}

TEST_F(AppTest, TogglePetWindowAndTrayTogglesLeaveAutostartAlone) {
  auto r = call("toggle_pet_window");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), false);
  EXPECT_EQ(shell.payloads("settings-updated").back()["petVisible"], false);
  app->tray_toggle_click_through();
  EXPECT_EQ(shell.payloads("settings-updated").back()["petClickThrough"], true);
  EXPECT_TRUE(db().get_settings().value().pet_click_through);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "autostart"));
}

TEST_F(AppTest, RelayCommandsBuildTheirPayloads) {
  ASSERT_TRUE(call("broadcast_pet_note", {{"sender", "阿花"}, {"content", "<b>hi</b>"}}).ok());
  EXPECT_EQ(shell.payloads("pet-note-received").back().dump(),
            R"({"id":"local_1790000000123","sender":"阿花","content":"<b>hi</b>","createdAt":"09:15"})");
  ASSERT_TRUE(call("broadcast_pet_reminder", {{"kind", "todo"}, {"title", "t"}, {"content", "c"}}).ok());
  EXPECT_EQ(shell.payloads("pet-reminder").back()["id"], "rem_1790000000123");
  ASSERT_TRUE(call("broadcast_pomodoro_hud", {{"active", true}, {"mode", "focus"}, {"remainingSeconds", 1500}}).ok());
  EXPECT_EQ(shell.payloads("pet-pomodoro-hud").back().dump(),
            R"({"active":true,"mode":"focus","remainingSeconds":1500})");
  ASSERT_TRUE(call("trigger_pet_interact", {{"action", "wave"}}).ok());
  EXPECT_EQ(shell.payloads("pet-interact").back(), "wave");
}

TEST_F(AppTest, SnapshotFlushesPendingCountsFirst) {
  InputMonitor monitor(clock, app->state().db, app->state().counters, shell);
  monitor.key_down(0x41);
  monitor.key_down(0x41);
  auto r = call("get_dashboard_snapshot");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["today"]["keyCount"], 2);
  EXPECT_EQ(r.value()["currentKpm"], 8);
  EXPECT_EQ(r.value()["allKeys"][0]["keyCode"], "A");
}

TEST_F(AppTest, ResetTodayClearsAndBroadcasts) {
  InputMonitor monitor(clock, app->state().db, app->state().counters, shell);
  monitor.key_down(0x41);
  ASSERT_TRUE(call("get_dashboard_snapshot").ok());
  monitor.key_down(0x42);  // pending, must never reach the store
  ASSERT_TRUE(call("reset_today_stats").ok());
  EXPECT_EQ(shell.payloads("stats-reset").back(), true);
  app->orderly_exit();
  EXPECT_EQ(query_text(db(), "SELECT count(*) FROM daily_stats"), "0");
}

TEST_F(AppTest, PoisonedCountersAreReportedAsText) {
  auto failing = std::make_shared<testing::FailingClock>(clock);
  InputMonitor monitor(failing, app->state().db, app->state().counters, shell);
  failing->fail = true;
  monitor.key_down(0x41);  // a failure inside the counters lock
  failing->fail = false;
  for (const char* cmd : {"get_dashboard_snapshot", "reset_today_stats"}) {
    auto r = call(cmd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
}

TEST_F(AppTest, OrderlyExitWritesPendingCountsOnlyWhenThereAreAny) {
  app->orderly_exit();
  EXPECT_EQ(query_text(db(), "SELECT count(*) FROM daily_stats"), "0");
  InputMonitor monitor(clock, app->state().db, app->state().counters, shell);
  monitor.mouse_action("left_click", 0);
  app->orderly_exit();
  EXPECT_EQ(query_text(db(), "SELECT left_clicks FROM daily_stats"), "1");
}

// Counts the store could not take are held and written by the final flush;
// until then the ticks say why.
TEST_F(AppTest, OrderlyExitWritesWhatEarlierWritesCouldNotStore) {
  InputMonitor monitor(clock, app->state().background_db, app->state().counters, shell);
  query_text(*app->state().background_db, "PRAGMA query_only = 1");
  for (int i = 0; i < 4; ++i) monitor.key_down(0x41);
  monitor.tick(1);
  EXPECT_EQ(shell.payloads("stats-tick").back()["writeError"],
            "数据库文件只能读取，无法写入：attempt to write a readonly database");
  monitor.key_down(0x42);
  query_text(*app->state().background_db, "PRAGMA query_only = 0");
  app->orderly_exit();
  EXPECT_EQ(query_text(db(), "SELECT key_count FROM daily_stats"), "5");
  EXPECT_EQ(query_text(db(), "SELECT group_concat(key_code || '=' || count, ',') FROM key_stats"), "A=4,B=1");
}

// Another program holds the write lock. Commands on the main loop answer at
// once: reads from what is stored, writes with the lock's error; neither waits
// for the tick thread, which waits out the busy timeout on its own connection.
TEST_F(AppTest, CommandsAnswerQuicklyWhileAnotherProgramHoldsTheWriteLock) {
  auto monitor = std::make_shared<InputMonitor>(clock, app->state().background_db, app->state().counters, shell);
  monitor->key_down(0x41);
  ASSERT_TRUE(call("get_dashboard_snapshot").ok());
  monitor->key_down(0x41);
  testing::WriteLockHolder holder(dir.path() / "data" / "kittora.db");
  ASSERT_TRUE(holder.held());
  // The tick's flush is stuck behind the lock, holding the counts it took.
  std::thread tick([&] { monitor->tick(1); });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> guard(app->state().counters->mu);
    return app->state().counters->counters.pending.empty();
  }));
  monitor->key_down(0x42);
  const std::string busy = kDatabaseBusy;
  struct Case {
    const char* cmd;
    Json args;
    const char* error_start;  // nullptr: answers with a value
  };
  const Case cases[] = {
      {"get_dashboard_snapshot", Json::object(), nullptr},
      {"get_settings", Json::object(), nullptr},
      {"export_data_json", Json::object(), nullptr},
      {"check_for_updates", Json::object(), nullptr},
      {"update_settings", {{"settings", settings_to_json(AppSettings{})}}, kDatabaseBusy},
      {"toggle_pet_window", Json::object(), kDatabaseBusy},
      {"reset_today_stats", Json::object(), kDatabaseBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto started = std::chrono::steady_clock::now();
    auto r = call(c.cmd, c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    if (c.error_start == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
    }
  }
  // Today as counted, while the store holds the first key only.
  EXPECT_EQ(call("get_dashboard_snapshot").value()["today"]["keyCount"], 3);
  EXPECT_EQ(query_text(db(), "SELECT key_count FROM daily_stats"), "1");
  {
    // The refused reset kept today's figures.
    std::lock_guard<std::mutex> guard(app->state().counters->mu);
    EXPECT_EQ(app->state().counters->counters.today_keys, 3u);
  }
  holder.release();
  tick.join();
  EXPECT_EQ(call("get_dashboard_snapshot").value()["today"]["keyCount"], 3);
  EXPECT_EQ(query_text(db(), "SELECT key_count FROM daily_stats"), "3");
  EXPECT_TRUE(call("reset_today_stats").ok());
  EXPECT_EQ(call("get_dashboard_snapshot").value()["today"]["keyCount"], 0);
}

TEST_F(AppTest, ExportAndUpdateCheck) {
  AppSettings s;
  s.messenger_gitee_token = "tok";
  s.update_feed_url = "  https://example.org/manifest.json ";
  ASSERT_TRUE(db().save_settings(s).ok());
  auto exported = call("export_data_json");
  ASSERT_TRUE(exported.ok());
  Json doc = Json::parse(exported.value().get<std::string>());
  EXPECT_FALSE(doc["settings"].contains("messengerGiteeToken"));

  auto check = call("check_for_updates");
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.value()["status"], "ready_for_remote");
  EXPECT_EQ(check.value()["endpointUrl"], "https://example.org/manifest.json");
  EXPECT_EQ(check.value()["apiVersion"], 1);

  for (const char* blank : {"   ", "\u3000", "\u00a0\t\u3000 "}) {  // full-width and no-break spaces too
    s.update_feed_url = blank;
    ASSERT_TRUE(db().save_settings(s).ok());
    check = call("check_for_updates");
    EXPECT_EQ(check.value()["status"], "unconfigured") << blank;
    EXPECT_TRUE(check.value()["downloadUrl"].is_null());
  }
  s.update_feed_url = "\u3000https://example.org/m.json\u3000";
  ASSERT_TRUE(db().save_settings(s).ok());
  EXPECT_EQ(call("check_for_updates").value()["endpointUrl"], "https://example.org/m.json");
}

TEST_F(AppTest, PlatformIsNamedForThePage) { EXPECT_EQ(call("get_platform").value(), "linux"); }

TEST_F(AppTest, SoundOutputIsWhatThePlatformFinds) {
  EXPECT_EQ(call("get_sound_output").value(), Json(sound_output_available()));
}

TEST_F(AppTest, AProgramThePackageManagerInstalledIsNeverOfferedAnUpdate) {
  AppSettings s;
  s.update_feed_url = "https://example.org/manifest.json";
  ASSERT_TRUE(db().save_settings(s).ok());
  const fs::path info = dir.path() / "dpkg-info";
  const fs::path program = dir.path() / "kittora";
  fs::create_directories(info);
  std::ofstream(program) << "program";
  std::ofstream(info / "kittora.list") << "/.\n" << program.string() << "\n";

  struct Case {
    const char* name;
    fs::path dpkg_info;
    const char* status;
  };
  const Case cases[] = {
      {"listed by dpkg", info, "package_managed"},
      {"a copy of its own", dir.path() / "no-dpkg", "ready_for_remote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = App::create(dir.path() / "data", shell, clock);
    ASSERT_TRUE(created.ok()) << created.error();
    std::unique_ptr<App> other = std::move(created).value();
    other->register_update_command(
        std::make_shared<SelfUpdater>(std::make_unique<CurlDownloader>(),
                                      std::make_unique<LinuxUpdatePlatform>(LinuxUpdateOptions{program, c.dpkg_info}),
                                      shell, PublicKey{}),
        [](std::function<void()> task) { task(); }, [] {});
    auto check = other->commands().call("check_for_updates", Json::object());
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_EQ(check.value()["status"], c.status);
    EXPECT_EQ(check.value()["currentVersion"], kCurrentVersion);
    if (std::string(c.status) == "package_managed") {
      EXPECT_EQ(check.value()["releaseNotes"], "此版本由系统软件包管理，请通过系统更新升级");
      EXPECT_TRUE(check.value()["downloadUrl"].is_null());
      // The refusal comes before any download, from the update's own thread.
      std::promise<Result<Json>> replied;
      auto reply = replied.get_future();
      other->commands().dispatch("perform_self_update",
                                 {{"downloadUrl", "https://example.org/k"}, {"fallbackUrl", nullptr}, {"expectedSize", nullptr}},
                                 [&replied](Result<Json> r) { replied.set_value(std::move(r)); });
      ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      const Result<Json> refused = reply.get();
      EXPECT_EQ(refused.error(), kPackageManaged);
    }
  }
}

TEST_F(AppTest, PlatformNoticeIsNullUntilThePlatformSetsOne) {
  EXPECT_TRUE(call("get_platform_notice").value().is_null());
  app->set_platform_notice("只能统计 X11 程序中的输入");
  EXPECT_EQ(call("get_platform_notice").value(), "只能统计 X11 程序中的输入");
}

TEST_F(AppTest, WindowCommands) {
  ASSERT_TRUE(call("resize_pet_window", {{"width", 400}, {"height", 300.5}}).ok());
  EXPECT_EQ(shell.resizes.back(), std::make_pair(400.0, 300.5));
  EXPECT_FALSE(call("resize_pet_window", {{"width", 400}}).ok());
  EXPECT_EQ(shell.resizes.size(), 1u);
  ASSERT_TRUE(call("open_dashboard").ok());
  EXPECT_EQ(shell.payloads("dashboard-visibility").back(), true);
}

// The hook thread, the tick thread and the command path together; run under
// ThreadSanitizer too. Nothing counted may be lost or counted twice.
TEST_F(AppTest, ConcurrencyOfHookTickAndCommands) {
  auto monitor = std::make_shared<InputMonitor>(clock, app->state().db, app->state().counters, shell);
  constexpr int kKeys = 3000;
  std::atomic<bool> done{false};
  std::thread hook([&] {
    for (int i = 0; i < kKeys; ++i) {
      monitor->key_down(0x41 + i % 26);
      monitor->mouse_move(i % 700, i % 500);
      if (i % 10 == 0) monitor->mouse_action("left_click", 0);
    }
    done = true;
  });
  std::thread tick([&] {
    for (uint64_t t = 0; !done; ++t) monitor->tick(t);
  });
  int snapshots = 0;
  while (!done) {
    ASSERT_TRUE(call("get_dashboard_snapshot").ok());
    ++snapshots;
  }
  hook.join();
  tick.join();
  auto r = call("get_dashboard_snapshot");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()["today"]["keyCount"], kKeys);
  EXPECT_EQ(r.value()["today"]["leftClicks"], kKeys / 10);
  uint64_t per_key = 0;
  for (const auto& k : r.value()["allKeys"]) per_key += k["count"].get<uint64_t>();
  EXPECT_EQ(per_key, static_cast<uint64_t>(kKeys));
  EXPECT_GT(snapshots, 0);
}



// While the store is busy writing (its lock held here), the input path must
// still count: whoever hands increments to the store has let go of the
// counters lock before writing, and a date change seen on the input path
// writes nothing there. Afterwards nothing is lost.
TEST_F(AppTest, InputIsCountedWhileCountsAreBeingWritten) {
  InputMonitor monitor(clock, app->state().background_db, app->state().counters, shell);
  SharedCounters& shared = *app->state().counters;
  Database& background = *app->state().background_db;
  struct Case {
    const char* name;
    bool next_day;    // the date changes before the write
    bool writes_today;  // the write takes today's increments too
    Database& through;  // the connection the write goes through, whose lock is held here
    std::function<void()> write;
  };
  const Case cases[] = {
      {"dashboard snapshot", false, true, db(), [&] { EXPECT_TRUE(call("get_dashboard_snapshot").ok()); }},
      {"orderly exit", false, true, background, [&] { app->orderly_exit(); }},
      {"flushing tick", false, true, background, [&] { monitor.tick(1); }},
      {"tick after midnight", true, false, background, [&] { monitor.tick(0); }},
      {"snapshot after midnight", true, true, db(), [&] { EXPECT_TRUE(call("get_dashboard_snapshot").ok()); }},
  };
  int day = 1, pressed = 0, pressed_before_midnight = 0;
  auto total_written = [&] { return std::stoi(query_text(db(), "SELECT coalesce(sum(key_count), 0) FROM daily_stats")); };
  auto press_elsewhere = [&] {
    return std::async(std::launch::async, [&] { monitor.key_down(0x41); });
  };
  auto done = [](std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) monitor.key_down(0x41);
    pressed += 3;
    pressed_before_midnight = pressed;
    std::future<void> writer, key_on_new_day, key_during_write;
    Status held = c.through.with_lock([&](sqlite3*) -> Status {
      if (c.next_day) {
        clock->set_local({2026, 7, ++day, 0, 0, 1});
        key_on_new_day = press_elsewhere();
        ++pressed;
        EXPECT_TRUE(eventually([&] { return done(key_on_new_day); })) << "a date change wrote on the input path";
      }
      writer = std::async(std::launch::async, c.write);
      const bool taken = eventually([&] {
        if (!shared.mu.try_lock()) return false;
        const bool empty = shared.counters.closed_days.empty() && (!c.writes_today || shared.counters.pending.empty());
        shared.mu.unlock();
        return empty;
      });
      EXPECT_TRUE(taken) << "the counters lock is held while the store writes";
      if (taken) {
        key_during_write = press_elsewhere();
        ++pressed;
        EXPECT_TRUE(eventually([&] { return done(key_during_write); }));
      }
      return {};
    });
    ASSERT_TRUE(held.ok());
    const bool pressed_during_write = key_during_write.valid();
    writer.get();
    if (key_on_new_day.valid()) key_on_new_day.get();
    if (pressed_during_write) key_during_write.get();
    // The write holds what was counted before it started, the key pressed meanwhile not.
    const int expected = c.writes_today ? pressed - (pressed_during_write ? 1 : 0) : pressed_before_midnight;
    EXPECT_EQ(total_written(), expected);
  }
  app->orderly_exit();
  EXPECT_EQ(total_written(), pressed);
}

}  // namespace
}  // namespace kittora
