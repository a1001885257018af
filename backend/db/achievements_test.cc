#include "db/achievements.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kittora {
namespace {

TEST(Level, SpansAndBoundaries) {
  const std::vector<std::pair<uint64_t, LevelInfo>> cases = {
      {0, {1, 0, 500}},           {499, {1, 499, 500}},          {500, {2, 0, 2000}},
      {45500, {7, 0, 24500}},     {70000, {8, 0, 32000}},        {102000, {9, 0, 36000}},
      {19362000, {99, 0, 396000}}, {20000000, {99, 638000, 396000}},
  };
  for (const auto& [exp, want] : cases) EXPECT_EQ(compute_level(exp), want) << "experience " << exp;
}

TEST(AchievementTable, FixedOrderAndTotalPoints) {
  const auto& t = achievement_table();
  ASSERT_EQ(t.size(), 24u);
  EXPECT_STREQ(t.front().id, "keys_500");
  EXPECT_STREQ(t.back().id, "daily_10k");
  uint32_t total = 0;
  for (const auto& a : t) total += a.points;
  EXPECT_EQ(total, 2755u);
}

class StreakAndAchievements : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 1, 2, 12, 5, 0});
    db = testing::open_db(dir.path() / "k.db", clock);
  }
  void day(const std::string& date, uint64_t keys, uint64_t scrolls = 0) {
    PendingDelta d;
    d.key_count = keys;
    d.scroll_count = scrolls;
    ASSERT_TRUE(db->flush_delta(date, d).ok());
  }
  uint64_t streak() {
    return db->with_lock([](sqlite3* c) { return compute_streak_days(c, "2026-01-02"); }).value();
  }
  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
};

TEST_F(StreakAndAchievements, StreakCountsBackFromTodayOrYesterday) {
  day("2025-12-29", 3);  // not contiguous with the days below
  day("2025-12-31", 1);
  day("2026-01-01", 1);
  EXPECT_EQ(streak(), 2u);  // no activity today yet: counts from yesterday, across the year end
  day("2026-01-02", 1);
  EXPECT_EQ(streak(), 3u);
}

TEST_F(StreakAndAchievements, ScrollOnlyDayBreaksTheStreakAndTwoIdleDaysEndIt) {
  day("2025-12-31", 1);
  day("2026-01-01", 0, 50);
  day("2026-01-02", 1);
  EXPECT_EQ(streak(), 1u);
}

TEST_F(StreakAndAchievements, NoActivityTodayOrYesterdayIsZero) {
  day("2025-12-30", 1);
  day("2025-12-31", 1);
  EXPECT_EQ(streak(), 0u);
}

TEST_F(StreakAndAchievements, UnlockIsRememberedWithItsMinuteAndCurrentIsCapped) {
  day("2026-01-01", 499);
  auto s = db->get_dashboard_snapshot(0).value();
  EXPECT_FALSE(s.achievements[0].unlocked);
  EXPECT_EQ(s.achievements[0].current, 499u);
  EXPECT_FALSE(s.achievements[0].unlocked_at.has_value());

  day("2026-01-01", 1);
  s = db->get_dashboard_snapshot(0).value();
  EXPECT_TRUE(s.achievements[0].unlocked);
  EXPECT_EQ(*s.achievements[0].unlocked_at, "2026-01-02 12:05");
  EXPECT_EQ(testing::query_text(*db, "SELECT unlocked_at FROM achievements WHERE id='keys_500'"),
            "2026-01-02 12:05");

  clock->set_local({2026, 1, 2, 18, 0, 0});
  day("2026-01-01", 99500);
  s = db->get_dashboard_snapshot(0).value();
  EXPECT_EQ(*s.achievements[0].unlocked_at, "2026-01-02 12:05");  // first unlock time stays
  EXPECT_EQ(s.achievements[0].current, 500u);
}

TEST_F(StreakAndAchievements, DistanceUnlocksOnTheRoundedMetres) {
  // 199.96 m shows as 200.0 and unlocks; 199.94 m shows as 199.9 and does not.
  for (const auto& [metres, unlocked] : std::vector<std::pair<double, bool>>{{199.94, false}, {199.96, true}}) {
    testing::TempDir d2;
    auto db2 = testing::open_db(d2.path() / "k.db", clock);
    PendingDelta d;
    d.mouse_distance_px = metres * 3779.5;
    ASSERT_TRUE(db2->flush_delta("2026-01-01", d).ok());
    auto s = db2->get_dashboard_snapshot(0).value();
    const auto& item = s.achievements[16];
    ASSERT_EQ(item.id, "distance_200m");
    EXPECT_EQ(item.unlocked, unlocked) << metres;
  }
}

TEST_F(StreakAndAchievements, NightTotalAndBestDay) {
  PendingDelta night;
  night.hourly[23].key_count = 150;
  night.hourly[4].mouse_clicks = 50;
  night.hourly[5].key_count = 1000;  // 05:00 is day time
  ASSERT_TRUE(db->flush_delta("2025-11-01", night).ok());
  day("2025-11-02", 10000);
  testing::query_text(*db, "INSERT INTO achievements VALUES ('retired_id', '2020-01-01 00:00')");
  auto s = db->get_dashboard_snapshot(0).value();
  EXPECT_TRUE(s.achievements[22].unlocked);  // night_owl_200
  EXPECT_EQ(s.achievements[22].current, 200u);
  EXPECT_TRUE(s.achievements[23].unlocked);  // daily_10k
  EXPECT_EQ(s.achievements.size(), 24u);     // the unknown row is ignored
}

}  // namespace
}  // namespace kittora
