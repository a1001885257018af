#include "db/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "db/schema.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::open_db;
using testing::query_text;
using testing::TempDir;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 3, 1, 10, 30, 0});
    db = open_db(dir.path() / "nested" / "deeper" / "kittora.db", clock);
    ASSERT_TRUE(db);
  }
  PendingDelta keys(uint64_t n, const std::string& code = "A", const std::string& label = "A") {
    PendingDelta d;
    d.key_count = n;
    d.keys[code] = KeyDelta{label, n};
    d.hourly[10].key_count = n;
    return d;
  }
  TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
};

TEST_F(DatabaseTest, OpenCreatesFoldersTablesIndexAndWal) {
  EXPECT_EQ(query_text(*db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                            "WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "achievements,clipboard_items,daily_stats,hourly_stats,idx_clipboard_list,idx_clipboard_updated,"
            "idx_hourly_stats_hour,"
            "idx_key_stats_code,idx_key_stats_span,key_stats,program_stats,settings");
  EXPECT_EQ(query_text(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(*db, "PRAGMA synchronous"), "1");  // NORMAL
}

TEST_F(DatabaseTest, OpeningAnOlderFileAddsMissingTablesAndKeepsData) {
  const auto path = dir.path() / "old.db";
  {
    auto old = open_db(path, clock);
    ASSERT_TRUE(old->flush_delta("2026-02-01", keys(5)).ok());
    query_text(*old, "DROP TABLE clipboard_items");
  }
  auto reopened = open_db(path, clock);
  EXPECT_EQ(query_text(*reopened, "SELECT key_count FROM daily_stats WHERE date='2026-02-01'"), "5");
  EXPECT_EQ(query_text(*reopened, "SELECT count(*) FROM sqlite_master WHERE name='clipboard_items'"), "1");
}

TEST_F(DatabaseTest, OpeningAFileThatIsNotSqliteFails) {
  const auto path = dir.path() / "junk.db";
  std::ofstream(path) << std::string(4096, 'x');
  auto r = Database::open(path, clock, testing::test_cipher());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法打开数据文件 " + display_path(path) + "：file is not a database");
}

TEST_F(DatabaseTest, FlushesAddUpAndKeepTheHigherPeakAndLastLabel) {
  PendingDelta a = keys(5, "LSHIFT", "Shift");
  a.peak_kpm = 80;
  a.mouse_distance_px = 10.5;
  PendingDelta b = keys(7, "LSHIFT", "Shift2");
  ASSERT_TRUE(db->flush_delta("2026-03-01", a).ok());
  ASSERT_TRUE(db->flush_delta("2026-03-01", b).ok());
  EXPECT_EQ(query_text(*db, "SELECT key_count || '/' || peak_kpm || '/' || mouse_distance_px FROM daily_stats"),
            "12/80/10.5");
  EXPECT_EQ(query_text(*db, "SELECT count || '/' || key_label FROM key_stats"), "12/Shift2");
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM hourly_stats WHERE hour=10"), "12");
  PendingDelta c;
  c.peak_kpm = 96;
  ASSERT_TRUE(db->flush_delta("2026-03-01", c).ok());
  EXPECT_EQ(query_text(*db, "SELECT peak_kpm FROM daily_stats"), "96");
}

TEST_F(DatabaseTest, EmptyDeltaWritesNothingEvenWithAPoisonedLock) {
  testing::poison_by_failing_holder(*db);
  EXPECT_TRUE(db->flush_delta("2026-03-01", PendingDelta{}).ok());
  Status s = db->flush_delta("2026-03-01", keys(1));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), kPoisonedLock);
}

TEST_F(DatabaseTest, KeyOnlyDeltaCreatesAZeroDayRow) {
  PendingDelta d;
  d.keys["A"] = KeyDelta{"A", 1};
  ASSERT_TRUE(db->flush_delta("2026-03-01", d).ok());
  EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats WHERE date='2026-03-01'"), "0");
}

// A failed flush writes nothing of its batch and says why in a sentence the
// control centre can show; once the cause is gone, flushes work again.
TEST_F(DatabaseTest, AFailedFlushChangesNothingOfItsBatchAndSaysWhy) {
  ASSERT_TRUE(db->flush_delta("2026-03-01", keys(3)).ok());
  // A lock held elsewhere is met at once here, not after the 5 s busy timeout.
  std::shared_ptr<Database> quick = db->open_another(std::chrono::milliseconds(0)).value();
  std::unique_ptr<testing::WriteLockHolder> holder;
  struct Case {
    const char* name;
    std::function<void()> cause;
    std::function<void()> undo;
    const char* error;
  };
  const Case cases[] = {
      {"a statement fails",
       [&] { query_text(*quick, "CREATE TRIGGER no_keys BEFORE INSERT ON key_stats BEGIN SELECT RAISE(ABORT, 'boom'); END"); },
       [&] { query_text(*quick, "DROP TRIGGER no_keys"); },
       "统计数据写入数据库失败：boom"},
      {"the file is full",
       [&] { query_text(*quick, "PRAGMA max_page_count = " + query_text(*quick, "PRAGMA page_count")); },
       [&] { query_text(*quick, "PRAGMA max_page_count = 1073741823"); },
       "磁盘空间不足：database or disk is full"},
      {"the connection may only read",
       [&] { query_text(*quick, "PRAGMA query_only = 1"); },
       [&] { query_text(*quick, "PRAGMA query_only = 0"); },
       "数据库文件只能读取，无法写入：attempt to write a readonly database"},
      {"another program holds the write lock",
       [&] { holder = std::make_unique<testing::WriteLockHolder>(dir.path() / "nested" / "deeper" / "kittora.db"); },
       [&] { holder.reset(); },
       "数据库正被其他程序占用：database is locked"},
  };
  PendingDelta big = keys(4, "B", "B");
  for (int i = 0; i < 5000; ++i) big.keys["K" + std::to_string(i)] = KeyDelta{std::string(40, 'x'), 1};
  uint64_t stored = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.cause();
    Status s = quick->flush_delta("2026-03-01", big);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats"), std::to_string(stored));
    EXPECT_EQ(query_text(*db, "SELECT key_count FROM hourly_stats"), std::to_string(stored));
    EXPECT_EQ(query_text(*db, "SELECT count(*) FROM key_stats"), "1");
    c.undo();
    ASSERT_TRUE(quick->flush_delta("2026-03-01", keys(2)).ok());
    stored += 2;
    EXPECT_EQ(query_text(*db, "SELECT key_count FROM daily_stats"), std::to_string(stored));
  }
}

// The main loop's connection: it reads while another program holds the write
// lock (WAL), and a write it cannot make gives up within its wait, with the
// lock's error as a sentence.
TEST_F(DatabaseTest, AnotherConnectionGivesUpOnALockHeldElsewhereWithinItsWait) {
  std::shared_ptr<Database> quick = db->open_another(std::chrono::milliseconds(100)).value();
  AppSettings s;
  s.user_name = "Mia";
  ASSERT_TRUE(db->save_settings(s).ok());
  EXPECT_EQ(quick->get_settings().value().user_name, "Mia");
  EXPECT_EQ(query_text(*quick, "PRAGMA synchronous"), "1");  // NORMAL, as the first connection
  testing::WriteLockHolder holder(dir.path() / "nested" / "deeper" / "kittora.db");
  ASSERT_TRUE(holder.held());
  const auto started = std::chrono::steady_clock::now();
  s.user_name = "Noor";
  Status saved = quick->save_settings(s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), std::string(kDatabaseBusy) + "：database is locked");
  EXPECT_LT(took, std::chrono::seconds(1));  // the first connection would wait 5 s
  EXPECT_EQ(quick->get_settings().value().user_name, "Mia");
  auto snapshot = quick->get_dashboard_snapshot(0);
  EXPECT_TRUE(snapshot.ok()) << snapshot.error();
  holder.release();
  ASSERT_TRUE(quick->save_settings(s).ok());
  EXPECT_EQ(db->get_settings().value().user_name, "Noor");
}

TEST_F(DatabaseTest, FreshSnapshot) {
  auto r = db->get_dashboard_snapshot(0);
  ASSERT_TRUE(r.ok()) << r.error();
  const DashboardSnapshot& s = r.value();
  EXPECT_EQ(s.today.date, "2026-03-01");
  ASSERT_EQ(s.hourly.size(), 24u);
  EXPECT_EQ(s.hourly.front().label, "00:00");
  EXPECT_EQ(s.hourly.back().label, "23:00");
  ASSERT_EQ(s.recent_days.size(), 14u);
  EXPECT_EQ(s.recent_days.front().date, "2026-02-16");  // across the month end
  ASSERT_EQ(s.heatmap.size(), 84u);
  EXPECT_EQ(s.heatmap.front().date, "2025-12-08");  // across the year end
  EXPECT_TRUE(s.all_keys.empty());
  EXPECT_EQ(s.achievements.size(), 24u);
  for (const auto& a : s.achievements) EXPECT_FALSE(a.unlocked);
  EXPECT_EQ(s.settings, AppSettings{});
  EXPECT_EQ(s.level, 1u);
  EXPECT_EQ(s.exp_current, 0u);
  EXPECT_EQ(s.exp_next, 500u);
  EXPECT_EQ(s.streak_days, 0u);
  // Key order of the record as the page reads it.
  Json j = to_json(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"today", "lifetime", "hourly", "recentDays", "heatmap", "topKeys",
                                            "allKeys", "achievements", "settings", "currentKpm", "streakDays",
                                            "level", "expCurrent", "expNext", "achievementPoints"}));
}

TEST_F(DatabaseTest, HeatLevelsAndFutureRows) {
  const std::vector<std::pair<uint64_t, uint32_t>> cases = {{0, 0},    {1, 1},    {500, 1},  {501, 2},
                                                            {2000, 2}, {2001, 3}, {6000, 3}, {6001, 4}};
  for (size_t i = 0; i < cases.size(); ++i) {
    PendingDelta d;
    d.scroll_count = cases[i].first;
    d.keys["X"] = KeyDelta{"X", 1};  // forces a row even for a total of 0
    d.key_count = 0;
    ASSERT_TRUE(db->flush_delta("2026-02-0" + std::to_string(i + 1), d).ok());
  }
  PendingDelta future;
  future.key_count = 9;
  ASSERT_TRUE(db->flush_delta("2026-03-05", future).ok());
  auto s = db->get_dashboard_snapshot(0).value();
  for (size_t i = 0; i < cases.size(); ++i) {
    const HeatmapDay& day = s.heatmap[84 - 1 - 28 + i];  // 2026-02-01 is today - 28
    EXPECT_EQ(day.date, "2026-02-0" + std::to_string(i + 1));
    EXPECT_EQ(day.level, cases[i].second) << "total " << cases[i].first;
  }
  EXPECT_EQ(s.heatmap.back().date, "2026-03-01");
  EXPECT_EQ(s.lifetime.total_keys, 9u);  // the future row counts in lifetime only
  EXPECT_EQ(s.lifetime.total_days, 9u);
}

TEST_F(DatabaseTest, TopKeysAreTheTwelveMostPressed) {
  PendingDelta d;
  for (int i = 1; i <= 40; ++i) d.keys["K" + std::to_string(i)] = KeyDelta{"L" + std::to_string(i), uint64_t(i)};
  ASSERT_TRUE(db->flush_delta("2026-03-01", d).ok());
  auto s = db->get_dashboard_snapshot(0).value();
  ASSERT_EQ(s.all_keys.size(), 40u);
  ASSERT_EQ(s.top_keys.size(), 12u);
  EXPECT_EQ(s.top_keys[0].key_code, "K40");
  EXPECT_EQ(s.top_keys[11].key_code, "K29");
}

TEST_F(DatabaseTest, ExperienceCountsHalfTheScrollsAndTenPerAchievementPoint) {
  PendingDelta d;
  d.key_count = 1000;
  d.left_clicks = 400;
  d.scroll_count = 101;
  ASSERT_TRUE(db->flush_delta("2026-03-01", d).ok());
  auto s = db->get_dashboard_snapshot(0).value();
  EXPECT_EQ(s.achievement_points, 10u);  // only keys_500 is reached
  // 1,000 + 400 + 101/2 + 10 x 10 = 1,550: level 2, 1,050 of 2,000.
  EXPECT_EQ(s.level, 2u);
  EXPECT_EQ(s.exp_current, 1050u);
  EXPECT_EQ(s.exp_next, 2000u);
}

TEST_F(DatabaseTest, ResetDeletesTodayOnlyAndKeepsAchievements) {
  ASSERT_TRUE(db->flush_delta("2026-02-28", keys(600)).ok());
  ASSERT_TRUE(db->flush_delta("2026-03-01", keys(5)).ok());
  ASSERT_TRUE(db->get_dashboard_snapshot(0).ok());  // unlocks keys_500
  ASSERT_TRUE(db->reset_today_stats().ok());
  auto s = db->get_dashboard_snapshot(0).value();
  EXPECT_EQ(s.today.key_count, 0u);
  EXPECT_EQ(s.lifetime.total_keys, 600u);
  EXPECT_TRUE(s.achievements[0].unlocked);
  EXPECT_EQ(query_text(*db, "SELECT count(*) FROM hourly_stats WHERE date='2026-03-01'"), "0");
}

TEST_F(DatabaseTest, UnreadableSettingsRowGivesDefaultsAndIsLeftUntilTheNextSave) {
  query_text(*db, "INSERT INTO settings (key, value) VALUES ('app_settings', '{\"theme\": 5')");
  auto s = db->get_settings();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), AppSettings{});
  EXPECT_EQ(query_text(*db, "SELECT value FROM settings"), "{\"theme\": 5");
  AppSettings changed;
  changed.theme = "starry";
  ASSERT_TRUE(db->save_settings(changed).ok());
  EXPECT_EQ(db->get_settings().value().theme, "starry");
}

TEST_F(DatabaseTest, CredentialsAreSealedAtRestAndPlainWhenRead) {
  AppSettings s;
  s.ai_api_key = "sk-secret-123";
  s.messenger_gitee_token = "gitee-456";
  ASSERT_TRUE(db->save_settings(s).ok());
  const std::string stored = query_text(*db, "SELECT value FROM settings");
  EXPECT_EQ(stored.find("sk-secret-123"), std::string::npos);
  EXPECT_EQ(stored.find("gitee-456"), std::string::npos);
  EXPECT_NE(stored.find("\"aiApiKey\":\"enc:v1:"), std::string::npos);
  EXPECT_EQ(db->get_settings().value().ai_api_key, "sk-secret-123");

  // A value written in plain form (older versions) reads as it stands.
  query_text(*db, "UPDATE settings SET value = json_set(value, '$.aiApiKey', 'plain-key')");
  EXPECT_EQ(db->get_settings().value().ai_api_key, "plain-key");
}

TEST_F(DatabaseTest, ExportIsIndentedAndCarriesNoCredentials) {
  AppSettings s;
  s.ai_api_key = "sk-secret-123";
  s.user_name = "小明";
  ASSERT_TRUE(db->save_settings(s).ok());
  auto text = db->export_all_json();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().rfind("{\n  \"today\": {", 0), 0u);
  EXPECT_EQ(text.value().find("sk-secret-123"), std::string::npos);
  Json doc = Json::parse(text.value());
  EXPECT_EQ(doc["settings"]["userName"], "小明");
  EXPECT_FALSE(doc["settings"].contains("aiApiKey"));
  EXPECT_EQ(doc["currentKpm"], 0);
}

}  // namespace
}  // namespace kittora

namespace kittora {
namespace {

class CredentialKeepingTest : public ::testing::Test {
 protected:
  std::shared_ptr<Database> open_with(std::shared_ptr<const CredentialCipher> cipher) {
    return Database::open(dir.path() / "kittora.db", clock, std::move(cipher)).value();
  }
  static std::shared_ptr<const CredentialCipher> cipher_of(uint8_t fill) {
    CredentialCipher::Key key{};
    key.fill(fill);
    return std::make_shared<CredentialCipher>(key);
  }
  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(CredentialKeepingTest, AValueSealedWithAnotherKeySurvivesWholeRecordSavesUntilReplaced) {
  AppSettings s;
  s.ai_api_key = "sk-original";
  ASSERT_TRUE(open_with(cipher_of(1))->save_settings(s).ok());
  const std::string sealed = testing::query_text(*open_with(cipher_of(1)), "SELECT value ->> '$.aiApiKey' FROM settings");
  ASSERT_EQ(sealed.rfind("enc:v1:", 0), 0u);

  for (auto cipher : {cipher_of(2), std::shared_ptr<const CredentialCipher>()}) {
    auto db = open_with(cipher);
    AppSettings read = db->get_settings().value();
    EXPECT_EQ(read.ai_api_key, "");  // never the ciphertext
    read.user_name = "小明";
    ASSERT_TRUE(db->save_settings(read).ok());
    EXPECT_EQ(testing::query_text(*db, "SELECT value ->> '$.aiApiKey' FROM settings"), sealed);
  }
  EXPECT_EQ(open_with(cipher_of(1))->get_settings().value().ai_api_key, "sk-original");

  auto db = open_with(cipher_of(2));
  AppSettings replaced = db->get_settings().value();
  replaced.ai_api_key = "sk-new";
  ASSERT_TRUE(db->save_settings(replaced).ok());
  EXPECT_EQ(db->get_settings().value().ai_api_key, "sk-new");
}

TEST_F(CredentialKeepingTest, WithoutAKeyOnlyANewNonEmptyCredentialFailsToSave) {
  auto db = open_with(nullptr);
  AppSettings s;
  s.user_name = "小明";
  ASSERT_TRUE(db->save_settings(s).ok());
  EXPECT_EQ(db->get_settings().value().user_name, "小明");
  s.messenger_cloud_key = "cloud-secret";
  Status saved = db->save_settings(s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kCredentialKeyUnavailable);
  EXPECT_EQ(testing::query_text(*db, "SELECT instr(value, 'cloud-secret') FROM settings"), "0");

  // A plain value from before sealing may be saved back unchanged.
  testing::query_text(*db, "UPDATE settings SET value = json_set(value, '$.aiApiKey', 'plain-key')");
  AppSettings read = db->get_settings().value();
  EXPECT_EQ(read.ai_api_key, "plain-key");
  EXPECT_TRUE(db->save_settings(read).ok());
}

}  // namespace
}  // namespace kittora

#include "db/clipboard_store.h"
#include "models/clipboard.h"

namespace kittora {
namespace {

TEST_F(DatabaseTest, TextThatIsNotUtf8IsRepairedWhereverTheStoreReadsIt) {
  AppSettings s;
  s.user_name = "Mia";
  ASSERT_TRUE(db->save_settings(s).ok());
  ASSERT_TRUE(db->flush_delta(clock->today(), keys(2)).ok());
  // Bytes no UTF-8 writer makes: a lone continuation byte, a cut sequence, an overlong form.
  query_text(*db, "INSERT INTO key_stats VALUES ('2026-03-01', 'X', CAST(X'41FF42' AS TEXT), 9)");
  query_text(*db, "UPDATE settings SET value = replace(value, 'Mia', CAST(X'4D69E4' AS TEXT))");
  query_text(*db,
             "INSERT INTO clipboard_items (content_hash, category, content, char_count, created_at, updated_at) "
             "VALUES ('h1', 'text', CAST(X'C0AF6869' AS TEXT), 3, '2026-03-01 10:00:00', '2026-03-01 10:00:00')");

  auto snapshot = db->get_dashboard_snapshot(0);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  const std::string dumped = to_json(snapshot.value()).dump();
  EXPECT_NE(dumped.find("A\xEF\xBF\xBD" "B"), std::string::npos);

  auto exported = db->export_all_json();
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(Json::parse(exported.value())["settings"]["userName"], "Mi\xEF\xBF\xBD");

  auto state = get_clipboard_state(*db, false);
  ASSERT_TRUE(state.ok()) << state.error();
  Json j = state.value();
  ASSERT_EQ(j["items"].size(), 1u);
  EXPECT_EQ(j["items"][0]["content"], "\xEF\xBF\xBD\xEF\xBF\xBDhi");
  EXPECT_TRUE(db->get_dashboard_snapshot(0).ok());  // nothing left broken behind
}

}  // namespace
}  // namespace kittora

namespace kittora {
namespace {

// An hour of 300 night-time keys unlocks night_owl_200 only where the hour
// is one of 23:00 to 04:00: a value of another type or out of range (a file
// another program wrote) is no hour at all. The column's integer affinity
// turns the text '3' into the number 3.
TEST_F(DatabaseTest, OnlyAnHourThatIsANumberOfTheNightCountsAsNightTime) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"23", true},   {"0", true},     {"4", true},       {"'3'", true},   {"22", false},
      {"5", false},   {"'noon'", false}, {"X'17'", false}, {"-1", false},  {"99", false},
      {"2.5", false},
  };
  for (const auto& [hour, night] : cases) {
    SCOPED_TRACE(hour);
    query_text(*db, "DELETE FROM hourly_stats");
    query_text(*db, "DELETE FROM achievements");
    query_text(*db, "INSERT INTO hourly_stats (date, hour, key_count, mouse_clicks) VALUES ('2026-02-01', " + hour +
                        ", 250, 50)");
    auto s = db->get_dashboard_snapshot(0);
    ASSERT_TRUE(s.ok()) << s.error();
    const AchievementItem& owl = *std::find_if(s.value().achievements.begin(), s.value().achievements.end(),
                                               [](const AchievementItem& a) { return a.id == "night_owl_200"; });
    EXPECT_EQ(owl.unlocked, night);
    EXPECT_EQ(owl.current, night ? 200u : 0u);
    EXPECT_EQ(query_text(*db, "SELECT count(*) FROM achievements WHERE id = 'night_owl_200'"), night ? "1" : "0");
  }
}

// Text and blobs sort above every number: one such value in a column must
// neither hide the numbers beside it nor stand in for them.
TEST_F(DatabaseTest, AValueOfAnotherTypeNeitherHidesNorReplacesTheNumbersBesideIt) {
  ASSERT_TRUE(db->flush_delta("2026-02-27", keys(12000)).ok());
  PendingDelta fast = keys(5);
  fast.peak_kpm = 120;
  ASSERT_TRUE(db->flush_delta("2026-02-28", fast).ok());
  query_text(*db,
             "INSERT INTO daily_stats (date, key_count, peak_kpm) VALUES ('2026-02-26', 'lots', 'fast'), "
             "('2026-02-25', X'00', X'FF')");
  query_text(*db, "INSERT INTO key_stats VALUES ('2026-02-26', 'A', X'41', 3)");
  auto s = db->get_dashboard_snapshot(0);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.value().lifetime.best_peak_kpm, 120u);
  auto unlocked = [&s](const std::string& id) {
    return std::find_if(s.value().achievements.begin(), s.value().achievements.end(),
                        [&id](const AchievementItem& a) { return a.id == id; })
        ->unlocked;
  };
  EXPECT_TRUE(unlocked("speed_100"));
  EXPECT_TRUE(unlocked("daily_10k"));
  ASSERT_EQ(s.value().all_keys.size(), 1u);
  EXPECT_EQ(s.value().all_keys[0].key_label, "A");
  EXPECT_EQ(s.value().all_keys[0].count, 12008u);

  // A stored peak that is not a number gives way to the next one counted.
  PendingDelta later;
  later.peak_kpm = 80;
  ASSERT_TRUE(db->flush_delta("2026-02-26", later).ok());
  EXPECT_EQ(query_text(*db, "SELECT typeof(peak_kpm) || '/' || peak_kpm FROM daily_stats WHERE date = '2026-02-26'"),
            "integer/80");
}

// A settings row stored as a blob reads like the same bytes stored as text:
// its JSON where it is JSON, else the defaults; and a save keeps what it
// holds that cannot be opened here.
TEST_F(DatabaseTest, ASettingsValueStoredAsABlobReadsAsText) {
  struct Case {
    const char* name;
    std::string value;  // SQL for the stored value
    std::string theme;
  };
  const std::vector<Case> cases = {
      {"JSON", "CAST('{\"theme\":\"starry\",\"userName\":\"小明\"}' AS BLOB)", "starry"},
      {"not JSON", "X'7B7468656D65'", AppSettings{}.theme},
      {"not UTF-8", "X'7B22757365724E616D65223A22FF227D'", AppSettings{}.theme},
      {"empty", "X''", AppSettings{}.theme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query_text(*db, "DELETE FROM settings");
    query_text(*db, "INSERT INTO settings (key, value) VALUES ('app_settings', " + c.value + ")");
    ASSERT_EQ(query_text(*db, "SELECT typeof(value) FROM settings"), "blob");
    auto read = db->get_settings();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().theme, c.theme);
    auto snapshot = db->get_dashboard_snapshot(0);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    EXPECT_EQ(snapshot.value().settings, read.value());
    ASSERT_TRUE(db->export_all_json().ok());
  }
  EXPECT_EQ(db->get_settings().value().user_name, AppSettings{}.user_name);

  // A credential sealed with another key, in a blob, survives a whole-record save.
  query_text(*db, "DELETE FROM settings");
  query_text(*db,
             "INSERT INTO settings (key, value) VALUES ('app_settings', "
             "CAST('{\"aiApiKey\":\"enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"}' AS BLOB))");
  AppSettings s = db->get_settings().value();
  s.user_name = "小红";
  ASSERT_TRUE(db->save_settings(s).ok());
  EXPECT_EQ(query_text(*db, "SELECT typeof(value) || '/' || (value ->> '$.aiApiKey') FROM settings"),
            "text/enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  EXPECT_EQ(db->get_settings().value().user_name, "小红");
}

}  // namespace
}  // namespace kittora
