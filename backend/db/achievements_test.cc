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
  struct Row {
    const char *id, *title, *description, *icon, *category, *rarity;
    uint64_t target;
    uint32_t points;
    const char* reward;
  };
  const Row expected[] = {
      {"keys_500", "初露锋芒", "累计敲击键盘达到 500 次", "keyboard", "键盘宗师", "N", 500, 10, "解锁衣橱：蓝莓水滴卫衣"},
      {"keys_3000", "节奏敲击手", "累计敲击键盘达到 3,000 次", "keyboard", "键盘宗师", "R", 3000, 25, "解锁键盘：星夜透光轴"},
      {"keys_15000", "万字码农", "累计敲击键盘达到 15,000 次", "flame", "键盘宗师", "SR", 15000, 60, "星尘 +60 · 称号：灵感泉涌"},
      {"keys_50000", "键帽抛光大师", "累计敲击键盘达到 50,000 次", "crown", "键盘宗师", "SR", 50000, 120, "解锁衣橱：星夜紫芋卫衣"},
      {"keys_150000", "指尖交响曲", "累计敲击键盘达到 150,000 次", "crown", "键盘宗师", "SSR", 150000, 250, "星尘 +250 · 称号：指尖演奏家"},
      {"keys_500000", "半百万传说", "累计敲击键盘突破 500,000 次", "crown", "键盘宗师", "SSR", 500000, 500, "传说称号：键皇降临"},
      {"speed_100", "疾风起势", "单分钟峰值手速达到 100 KPM", "zap", "疾风手速", "N", 100, 15, "解锁配饰：疾风闪电发卡"},
      {"speed_160", "电光火石", "单分钟峰值手速达到 160 KPM", "zap", "疾风手速", "R", 160, 35, "星尘 +35 · 称号：电光指法"},
      {"speed_220", "无影幻指", "单分钟峰值手速突破 220 KPM", "rocket", "疾风手速", "SR", 220, 80, "星尘 +80 · 称号：无影幻指"},
      {"speed_300", "光速传人", "单分钟峰值手速突破 300 KPM", "rocket", "疾风手速", "SSR", 300, 200, "传说称号：人间外挂"},
      {"clicks_1000", "点点小能手", "累计鼠标点击达到 1,000 次", "mouse", "鼠标大师", "N", 1000, 15, "解锁摆件：草莓奶油蛋糕"},
      {"clicks_10000", "微动试炼者", "累计鼠标点击达到 10,000 次", "mouse", "鼠标大师", "R", 10000, 45, "星尘 +45 · 称号：精准点击王"},
      {"clicks_50000", "微动终结者", "累计鼠标点击达到 50,000 次", "target", "鼠标大师", "SR", 50000, 120, "星尘 +120 · 称号：无情点手"},
      {"clicks_150000", "左键传奇", "累计鼠标点击突破 150,000 次", "target", "鼠标大师", "SSR", 150000, 260, "传说称号：微动收藏家"},
      {"scroll_1000", "滚轮冲浪手", "累计滚动鼠标滚轮达到 1,000 次", "waves", "滚轮里程", "N", 1000, 15, "解锁配饰：星光小皇冠"},
      {"scroll_10000", "信息流领航员", "累计滚动鼠标滚轮达到 10,000 次", "waves", "滚轮里程", "SR", 10000, 70, "星尘 +70 · 称号：冲浪王者"},
      {"distance_200m", "桌面健步走", "累计鼠标移动距离达到 200 米", "footprints", "滚轮里程", "R", 200, 35, "解锁摆件：招财小猪存钱罐"},
      {"distance_1000m", "一公里马拉松", "累计鼠标移动距离突破 1,000 米", "footprints", "滚轮里程", "SSR", 1000, 180, "传说称号：千米光标旅人"},
      {"focus_2h", "心流初体验", "单日专注活跃时长达到 120 分钟", "sparkles", "专注陪伴", "N", 120, 20, "星尘 +20 · 称号：专注达人"},
      {"focus_30h", "工位老搭档", "历史累计专注活跃时长达到 30 小时", "heart", "专注陪伴", "SR", 30, 90, "星尘 +90 · 称号：工位老搭档"},
      {"streak_7", "七日暖心契约", "连续 7 天打开Nimbi陪伴办公学习", "heart", "专注陪伴", "R", 7, 50, "解锁衣橱：抹茶奶盖卫衣"},
      {"streak_30", "月度灵魂挚友", "连续 30 天打开Nimbi不离不弃", "crown", "专注陪伴", "SSR", 30, 300, "传说称号：Nimbi的永久挚友"},
      {"night_owl_200", "星夜工位守望者", "在深夜 23:00 - 05:00 累计完成 200 次键鼠互动", "moon", "隐藏彩蛋", "R", 200, 40, "星尘 +40 · 深夜工位勋章"},
      {"daily_10k", "日万封神日", "在单日内敲击键盘突破 10,000 次", "flame", "隐藏彩蛋", "SSR", 10000, 220, "传说称号：日万爆肝战神"},
  };
  const auto& t = achievement_table();
  ASSERT_EQ(t.size(), std::size(expected));
  uint32_t total = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const Row& e = expected[i];
    EXPECT_STREQ(t[i].id, e.id) << i;
    EXPECT_STREQ(t[i].title, e.title) << e.id;
    EXPECT_STREQ(t[i].description, e.description) << e.id;
    EXPECT_STREQ(t[i].icon, e.icon) << e.id;
    EXPECT_STREQ(t[i].category, e.category) << e.id;
    EXPECT_STREQ(t[i].rarity, e.rarity) << e.id;
    EXPECT_EQ(t[i].target, e.target) << e.id;
    EXPECT_EQ(t[i].points, e.points) << e.id;
    EXPECT_STREQ(t[i].reward_text, e.reward) << e.id;
    total += t[i].points;
  }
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
