#include "db/achievements.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "db/calendar.h"
#include "db/database.h"

namespace kittora {

const std::vector<AchievementDef>& achievement_table() {
  using M = AchievementMetric;
  static const std::vector<AchievementDef> table = {
      {"keys_500", "初露锋芒", "累计敲击键盘达到 500 次", "keyboard", "键盘宗师", "N", 500, M::kTotalKeys, 10, "解锁衣橱：蓝莓水滴卫衣"},
      {"keys_3000", "节奏敲击手", "累计敲击键盘达到 3,000 次", "keyboard", "键盘宗师", "R", 3000, M::kTotalKeys, 25, "解锁键盘：星夜透光轴"},
      {"keys_15000", "万字码农", "累计敲击键盘达到 15,000 次", "flame", "键盘宗师", "SR", 15000, M::kTotalKeys, 60, "星尘 +60 · 称号：灵感泉涌"},
      {"keys_50000", "键帽抛光大师", "累计敲击键盘达到 50,000 次", "crown", "键盘宗师", "SR", 50000, M::kTotalKeys, 120, "解锁衣橱：星夜紫芋卫衣"},
      {"keys_150000", "指尖交响曲", "累计敲击键盘达到 150,000 次", "crown", "键盘宗师", "SSR", 150000, M::kTotalKeys, 250, "星尘 +250 · 称号：指尖演奏家"},
      {"keys_500000", "半百万传说", "累计敲击键盘突破 500,000 次", "crown", "键盘宗师", "SSR", 500000, M::kTotalKeys, 500, "传说称号：键皇降临"},
      {"speed_100", "疾风起势", "单分钟峰值手速达到 100 KPM", "zap", "疾风手速", "N", 100, M::kBestKpm, 15, "解锁配饰：疾风闪电发卡"},
      {"speed_160", "电光火石", "单分钟峰值手速达到 160 KPM", "zap", "疾风手速", "R", 160, M::kBestKpm, 35, "星尘 +35 · 称号：电光指法"},
      {"speed_220", "无影幻指", "单分钟峰值手速突破 220 KPM", "rocket", "疾风手速", "SR", 220, M::kBestKpm, 80, "星尘 +80 · 称号：无影幻指"},
      {"speed_300", "光速传人", "单分钟峰值手速突破 300 KPM", "rocket", "疾风手速", "SSR", 300, M::kBestKpm, 200, "传说称号：人间外挂"},
      {"clicks_1000", "点点小能手", "累计鼠标点击达到 1,000 次", "mouse", "鼠标大师", "N", 1000, M::kTotalClicks, 15, "解锁摆件：草莓奶油蛋糕"},
      {"clicks_10000", "微动试炼者", "累计鼠标点击达到 10,000 次", "mouse", "鼠标大师", "R", 10000, M::kTotalClicks, 45, "星尘 +45 · 称号：精准点击王"},
      {"clicks_50000", "微动终结者", "累计鼠标点击达到 50,000 次", "target", "鼠标大师", "SR", 50000, M::kTotalClicks, 120, "星尘 +120 · 称号：无情点手"},
      {"clicks_150000", "左键传奇", "累计鼠标点击突破 150,000 次", "target", "鼠标大师", "SSR", 150000, M::kTotalClicks, 260, "传说称号：微动收藏家"},
      {"scroll_1000", "滚轮冲浪手", "累计滚动鼠标滚轮达到 1,000 次", "waves", "滚轮里程", "N", 1000, M::kTotalScrolls, 15, "解锁配饰：星光小皇冠"},
      {"scroll_10000", "信息流领航员", "累计滚动鼠标滚轮达到 10,000 次", "waves", "滚轮里程", "SR", 10000, M::kTotalScrolls, 70, "星尘 +70 · 称号：冲浪王者"},
      {"distance_200m", "桌面健步走", "累计鼠标移动距离达到 200 米", "footprints", "滚轮里程", "R", 200, M::kMetres, 35, "解锁摆件：招财小猪存钱罐"},
      {"distance_1000m", "一公里马拉松", "累计鼠标移动距离突破 1,000 米", "footprints", "滚轮里程", "SSR", 1000, M::kMetres, 180, "传说称号：千米光标旅人"},
      {"focus_2h", "心流初体验", "单日专注活跃时长达到 120 分钟", "sparkles", "专注陪伴", "N", 120, M::kMinutesToday, 20, "星尘 +20 · 称号：专注达人"},
      {"focus_30h", "工位老搭档", "历史累计专注活跃时长达到 30 小时", "heart", "专注陪伴", "SR", 30, M::kHoursTotal, 90, "星尘 +90 · 称号：工位老搭档"},
      {"streak_7", "七日暖心契约", "连续 7 天打开Nimbi陪伴办公学习", "heart", "专注陪伴", "R", 7, M::kStreak, 50, "解锁衣橱：抹茶奶盖卫衣"},
      {"streak_30", "月度灵魂挚友", "连续 30 天打开Nimbi不离不弃", "crown", "专注陪伴", "SSR", 30, M::kStreak, 300, "传说称号：Nimbi的永久挚友"},
      {"night_owl_200", "星夜工位守望者", "在深夜 23:00 - 05:00 累计完成 200 次键鼠互动", "moon", "隐藏彩蛋", "R", 200, M::kNightTotal, 40, "星尘 +40 · 深夜工位勋章"},
      {"daily_10k", "日万封神日", "在单日内敲击键盘突破 10,000 次", "flame", "隐藏彩蛋", "SSR", 10000, M::kBestDay, 220, "传说称号：日万爆肝战神"},
  };
  return table;
}

LevelInfo compute_level(uint64_t experience) {
  uint64_t remaining = experience;
  uint32_t level = 1;
  uint64_t span = 500;
  while (level < 99 && remaining >= span) {
    remaining -= span;
    ++level;
    // Spans are 500 * n^2 up to level 8, then 4,000 more per level.
    span = level <= 8 ? 500ull * level * level : span + 4000;
  }
  return {level, remaining, span};
}

Result<uint64_t> compute_streak_days(sqlite3* conn, const std::string& today) {
  Statement q(conn,
              "SELECT date FROM daily_stats "
              "WHERE key_count + left_clicks + right_clicks + middle_clicks > 0");
  if (!q.ok()) return Error{sqlite_error(conn)};
  std::unordered_set<std::string> active;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    if (auto date = q.text(0)) active.insert(*date);
  }
  if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};

  CivilDate day = *parse_date(today);
  if (!active.count(today)) day = day.plus_days(-1);
  uint64_t streak = 0;
  while (active.count(day.format())) {
    ++streak;
    day = day.plus_days(-1);
  }
  return streak;
}

namespace {
uint64_t metric_value(AchievementMetric m, const AchievementInputs& in) {
  switch (m) {
    case AchievementMetric::kTotalKeys: return in.lifetime.total_keys;
    case AchievementMetric::kBestKpm: return in.lifetime.best_peak_kpm;
    case AchievementMetric::kTotalClicks: return in.lifetime.total_clicks;
    case AchievementMetric::kTotalScrolls: return in.lifetime.total_scrolls;
    case AchievementMetric::kMetres: {
      double m_floor = std::floor(in.lifetime.total_distance_m);
      return m_floor > 0 ? static_cast<uint64_t>(m_floor) : 0;
    }
    case AchievementMetric::kMinutesToday: return in.today_active_seconds / 60;
    case AchievementMetric::kHoursTotal: return in.lifetime.total_active_seconds / 3600;
    case AchievementMetric::kStreak: return in.streak_days;
    case AchievementMetric::kNightTotal: return in.night_total;
    case AchievementMetric::kBestDay: return in.best_day;
  }
  return 0;
}
}  // namespace

Result<std::vector<AchievementItem>> evaluate_achievements(sqlite3* conn,
                                                           const AchievementInputs& in,
                                                           const std::string& now_minute) {
  std::map<std::string, std::string> unlocked;
  {
    Statement q(conn, "SELECT id, unlocked_at FROM achievements");
    if (!q.ok()) return Error{sqlite_error(conn)};
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      auto id = q.text(0);
      auto at = q.text(1);
      if (id && at) unlocked.emplace(*id, *at);
    }
    if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
  }

  Statement insert(conn, "INSERT OR IGNORE INTO achievements (id, unlocked_at) VALUES (?1, ?2)");
  // After one failed insert (the lock held elsewhere, say) the others are not
  // tried: each would wait for the lock again.
  bool inserting = insert.ok();
  std::vector<AchievementItem> items;
  items.reserve(achievement_table().size());
  for (const AchievementDef& def : achievement_table()) {
    uint64_t current = metric_value(def.metric, in);
    AchievementItem item{def.id,     def.title,  def.description, def.icon,
                         def.category, def.rarity, def.points,      def.target,
                         std::min(current, def.target), false, std::nullopt, def.reward_text};
    if (auto it = unlocked.find(def.id); it != unlocked.end()) {
      item.unlocked = true;
      item.unlocked_at = it->second;
    } else if (current >= def.target) {
      // A failed insert is retried by the next evaluation; the item still shows unlocked.
      if (inserting) {
        insert.bind(1, std::string(def.id)).bind(2, now_minute);
        inserting = insert.step() == SQLITE_DONE;
        insert.reset();
      }
      item.unlocked = true;
      item.unlocked_at = now_minute;
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace kittora
