#include "db/stats_backup.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::open_db;
using testing::query_text;
using testing::TempDir;

// Every row of the four tables as text, in key order.
std::string days_of(Database& db) {
  return query_text(db,
                    "SELECT group_concat(row, '; ') FROM (SELECT date || ' ' || key_count || '/' || left_clicks || '/' || "
                    "right_clicks || '/' || middle_clicks || '/' || scroll_count || '/' || mouse_distance_px || '/' || "
                    "active_seconds || '/' || peak_kpm AS row FROM daily_stats ORDER BY date)");
}
std::string hours_of(Database& db) {
  return query_text(db,
                    "SELECT group_concat(row, '; ') FROM (SELECT date || ' ' || hour || ' ' || key_count || '/' || "
                    "mouse_clicks || '/' || scroll_count AS row FROM hourly_stats ORDER BY date, hour)");
}
std::string keys_of(Database& db) {
  return query_text(db,
                    "SELECT group_concat(row, '; ') FROM (SELECT date || ' ' || key_code || ' ' || key_label || ' ' || "
                    "count AS row FROM key_stats ORDER BY date, key_code)");
}
std::string achievements_of(Database& db) {
  return query_text(db,
                    "SELECT group_concat(row, '; ') FROM (SELECT id || ' ' || unlocked_at AS row FROM achievements "
                    "ORDER BY id)");
}

// What a backup made on another day holds.
StatsRows backup_rows() {
  StatsRows rows;
  DailyStats day{"2026-02-28", 100, 10, 2, 1, 7, 50.5, 30, 120};
  rows.days = {day, DailyStats{"2026-03-01", 4, 0, 0, 0, 0, 0.0, 1, 0}};
  rows.hours = {HourRow{"2026-02-28", 9, 100, 13, 7}};
  rows.keys = {KeyRow{"2026-02-28", "A", "A", 60}, KeyRow{"2026-02-28", "B", "B", 40}};
  rows.achievements = {AchievementRow{"keys_500", "2026-02-28 09:10"}, AchievementRow{"no_such_one", "2026-01-01 00:00"}};
  return rows;
}

class StatsBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 3, 1, 10, 30, 0});
    db = open_db(dir.path() / "kittora.db", clock);
    ASSERT_TRUE(db);
  }
  TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
};

// Local figures (written as counting writes them), how often the backup is
// restored over them → every table afterwards.
struct MergeCase {
  const char* name;
  bool local;
  int restores;
  const char* days;
  const char* hours;
  const char* keys;
  const char* achievements;
};

TEST_F(StatsBackupTest, MergeTakesTheLargerFigureOfEachRowAndColumn) {
  const MergeCase cases[] = {
      {"onto an empty store", false, 1,
       "2026-02-28 100/10/2/1/7/50.5/30/120; 2026-03-01 4/0/0/0/0/0.0/1/0", "2026-02-28 9 100/13/7",
       "2026-02-28 A A 60; 2026-02-28 B B 40", "keys_500 2026-02-28 09:10"},
      {"onto an empty store, twice", false, 2,
       "2026-02-28 100/10/2/1/7/50.5/30/120; 2026-03-01 4/0/0/0/0/0.0/1/0", "2026-02-28 9 100/13/7",
       "2026-02-28 A A 60; 2026-02-28 B B 40", "keys_500 2026-02-28 09:10"},
      // The local day has more keys and a higher peak, fewer clicks: each
      // column keeps its larger figure; the local key A (larger) keeps its
      // label, B takes the backup's; the earlier unlock stays.
      {"onto larger local data", true, 1,
       "2026-02-28 300/10/2/1/7/80.0/30/200; 2026-03-01 4/0/0/0/0/0.0/1/0; 2026-03-02 5/0/0/0/0/0.0/0/0",
       "2026-02-28 9 300/13/7; 2026-03-02 10 5/0/0", "2026-02-28 A a 80; 2026-02-28 B B 40; 2026-03-02 C C 5",
       "keys_500 2026-02-27 08:00"},
      {"onto larger local data, twice", true, 2,
       "2026-02-28 300/10/2/1/7/80.0/30/200; 2026-03-01 4/0/0/0/0/0.0/1/0; 2026-03-02 5/0/0/0/0/0.0/0/0",
       "2026-02-28 9 300/13/7; 2026-03-02 10 5/0/0", "2026-02-28 A a 80; 2026-02-28 B B 40; 2026-03-02 C C 5",
       "keys_500 2026-02-27 08:00"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    auto store = open_db(here.path() / "kittora.db", clock);
    if (c.local) {
      PendingDelta d;
      d.key_count = 300;
      d.left_clicks = 3;
      d.mouse_distance_px = 80.0;
      d.peak_kpm = 200;
      d.hourly[9] = HourDelta{300, 3, 0};
      d.keys["A"] = KeyDelta{"a", 80};
      d.keys["B"] = KeyDelta{"b", 10};
      ASSERT_TRUE(store->flush_delta("2026-02-28", d).ok());
      PendingDelta other;
      other.key_count = 5;
      other.hourly[10] = HourDelta{5, 0, 0};
      other.keys["C"] = KeyDelta{"C", 5};
      ASSERT_TRUE(store->flush_delta("2026-03-02", other).ok());
      query_text(*store, "INSERT INTO achievements (id, unlocked_at) VALUES ('keys_500', '2026-02-27 08:00')");
    }
    for (int i = 0; i < c.restores; ++i) {
      auto merged = merge_stats_rows(*store, backup_rows());
      ASSERT_TRUE(merged.ok()) << merged.error();
      EXPECT_EQ(merged.value().days, 2u);
      EXPECT_EQ(merged.value().hours, 1u);
      EXPECT_EQ(merged.value().keys, 2u);
      EXPECT_EQ(merged.value().achievements, 1u);  // the unknown one is skipped
    }
    EXPECT_EQ(days_of(*store), c.days);
    EXPECT_EQ(hours_of(*store), c.hours);
    EXPECT_EQ(keys_of(*store), c.keys);
    EXPECT_EQ(achievements_of(*store), c.achievements);
  }
}

TEST_F(StatsBackupTest, AFailedMergeWritesNothing) {
  ASSERT_TRUE(db->flush_delta("2026-02-28", PendingDelta{{}, {}, 3}).ok());
  // Any key row insert now fails, after the day and hour rows went in.
  query_text(*db, "CREATE TRIGGER no_keys BEFORE INSERT ON key_stats BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto merged = merge_stats_rows(*db, backup_rows());
  ASSERT_FALSE(merged.ok());
  EXPECT_EQ(merged.error(), "boom");
  EXPECT_EQ(days_of(*db), "2026-02-28 3/0/0/0/0/0.0/0/0");
  EXPECT_EQ(hours_of(*db), "");
  EXPECT_EQ(achievements_of(*db), "");
}

TEST_F(StatsBackupTest, AnExportRestoredOntoANewStoreGivesTheSameTablesAndSnapshot) {
  PendingDelta d;
  d.key_count = 12;
  d.right_clicks = 2;
  d.scroll_count = 4;
  d.mouse_distance_px = 3779.5;
  d.active_seconds = 9;
  d.peak_kpm = 44;
  d.hourly[23] = HourDelta{12, 2, 4};
  d.keys["LSHIFT"] = KeyDelta{"Shift", 5};
  d.keys["A"] = KeyDelta{"A", 7};
  ASSERT_TRUE(db->flush_delta("2025-12-31", d).ok());  // outside the snapshot's 14 days
  ASSERT_TRUE(db->flush_delta("2026-03-01", d).ok());
  auto before = db->get_dashboard_snapshot(0);  // unlocks achievements as it evaluates them
  ASSERT_TRUE(before.ok());
  auto exported = db->export_all_json();
  ASSERT_TRUE(exported.ok()) << exported.error();
  const Json snapshot = Json::parse(exported.value());
  auto rows = stats_rows_from_snapshot(snapshot);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(rows.value().complete);
  EXPECT_EQ(rows.value().days.size(), 2u);
  EXPECT_EQ(rows.value().keys.size(), 4u);

  TempDir other;
  auto fresh = open_db(other.path() / "kittora.db", clock);
  auto merged = merge_stats_rows(*fresh, rows.value());
  ASSERT_TRUE(merged.ok()) << merged.error();
  for (auto dump : {days_of, hours_of, keys_of, achievements_of}) EXPECT_EQ(dump(*fresh), dump(*db));
  auto after = fresh->get_dashboard_snapshot(0);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(to_json(after.value()), to_json(before.value()));
}

TEST_F(StatsBackupTest, AnOlderSnapshotGivesItsRecentDaysTodaysHoursAndUnlockedAchievements) {
  PendingDelta d;
  d.key_count = 6;
  d.left_clicks = 1;
  d.hourly[10] = HourDelta{6, 1, 0};
  d.keys["A"] = KeyDelta{"A", 6};
  ASSERT_TRUE(db->flush_delta("2026-02-20", d).ok());
  ASSERT_TRUE(db->flush_delta("2026-03-01", d).ok());
  auto snapshot = db->get_dashboard_snapshot(0);
  ASSERT_TRUE(snapshot.ok());
  Json older = to_json(snapshot.value());  // what backups held before the rows
  older["achievements"][0]["unlocked"] = true;
  older["achievements"][0]["unlockedAt"] = "2026-02-20 10:00";

  auto rows = stats_rows_from_snapshot(older);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_FALSE(rows.value().complete);
  TempDir other;
  auto fresh = open_db(other.path() / "kittora.db", clock);
  auto merged = merge_stats_rows(*fresh, rows.value());
  ASSERT_TRUE(merged.ok()) << merged.error();
  // The 12 empty days of the 14 are no rows; the keys are only all-time sums.
  EXPECT_EQ(days_of(*fresh), "2026-02-20 6/1/0/0/0/0.0/0/0; 2026-03-01 6/1/0/0/0/0.0/0/0");
  EXPECT_EQ(hours_of(*fresh), "2026-03-01 10 6/1/0");
  EXPECT_EQ(keys_of(*fresh), "");
  EXPECT_EQ(achievements_of(*fresh), "keys_500 2026-02-20 10:00");
  EXPECT_EQ(merged.value().days, 2u);
  EXPECT_EQ(merged.value().achievements, 1u);

  auto nothing = stats_rows_from_snapshot(Json::object());
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.value().days.empty() && nothing.value().achievements.empty());
}

TEST(StatsRowsFromSnapshot, RefusesRowsThatDoNotFitWithWhereTheyAre) {
  const Json day = {{"date", "2026-02-28"}, {"keyCount", 1},      {"leftClicks", 0},      {"rightClicks", 0},
                    {"middleClicks", 0},    {"scrollCount", 0},   {"mouseDistancePx", 0}, {"activeSeconds", 0},
                    {"peakKpm", 0}};
  auto with = [&](const char* key, Json value) {
    Json d = day;
    d[key] = std::move(value);
    return Json{{"statsTables", {{"days", Json::array({d})}}}};
  };
  const Json hour = {{"date", "2026-02-28"}, {"hour", 24}, {"keyCount", 0}, {"mouseClicks", 0}, {"scrollCount", 0}};
  const std::pair<Json, std::string> cases[] = {
      {Json::array(), "the snapshot must be an object"},
      {{{"statsTables", Json::array()}}, "statsTables must be an object"},
      {{{"statsTables", {{"days", Json::object()}}}}, "statsTables.days must be a list"},
      {with("date", "2026-2-28"), "statsTables.days[0].date must be a date written YYYY-MM-DD"},
      {with("date", "2026-02-30"), "statsTables.days[0].date must be a date written YYYY-MM-DD"},
      {with("keyCount", -1), "statsTables.days[0].keyCount must be a whole number of 0 or more"},
      {with("keyCount", 1.5), "statsTables.days[0].keyCount must be a whole number of 0 or more"},
      {with("keyCount", "12"), "statsTables.days[0].keyCount must be a whole number of 0 or more"},
      {with("keyCount", 9223372036854775808ull), "statsTables.days[0].keyCount must be a whole number of 0 or more"},
      {with("mouseDistancePx", -0.5), "statsTables.days[0].mouseDistancePx must be a number of 0 or more"},
      {with("peakKpm", 4294967296ull), "statsTables.days[0].peakKpm must be a whole number from 0 to 4294967295"},
      {{{"statsTables", {{"hours", Json::array({hour})}}}}, "statsTables.hours[0].hour must be a whole number from 0 to 23"},
      {{{"statsTables", {{"keys", Json::array({Json{{"date", "2026-02-28"}, {"keyCode", ""}, {"keyLabel", "A"}, {"count", 1}}})}}}},
       "statsTables.keys[0].keyCode must be a non-empty string"},
      {{{"statsTables", {{"achievements", Json::array({Json{{"id", "keys_500"}}})}}}},
       "statsTables.achievements[0].unlockedAt must be a non-empty string"},
      // An older snapshot's summaries are checked the same way.
      {{{"recentDays", Json::array({day, 5})}}, "snapshot.recentDays[1] must be an object"},
      {{{"today", {{"date", "today"}}}}, "snapshot.today.date must be a date written YYYY-MM-DD"},
  };
  for (const auto& [snapshot, error] : cases) {
    auto rows = stats_rows_from_snapshot(snapshot);
    ASSERT_FALSE(rows.ok()) << snapshot.dump();
    EXPECT_EQ(rows.error(), error) << snapshot.dump();
  }
  auto fits = stats_rows_from_snapshot(with("keyCount", 9223372036854775807ull));
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits.value().days.at(0).key_count, 9223372036854775807ull);
}

}  // namespace
}  // namespace kittora
