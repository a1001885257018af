#include "models/snapshot.h"

#include <cmath>

namespace kittora {

double px_to_metres(double px) { return std::round(px / 3779.5 * 10.0) / 10.0; }

Json to_json(const DailyStats& d) {
  return Json{{"date", d.date},
              {"keyCount", d.key_count},
              {"leftClicks", d.left_clicks},
              {"rightClicks", d.right_clicks},
              {"middleClicks", d.middle_clicks},
              {"scrollCount", d.scroll_count},
              {"mouseDistancePx", d.mouse_distance_px},
              {"activeSeconds", d.active_seconds},
              {"peakKpm", d.peak_kpm}};
}

Json to_json(const LifetimeStats& l) {
  return Json{{"totalKeys", l.total_keys},
              {"totalClicks", l.total_clicks},
              {"totalScrolls", l.total_scrolls},
              {"totalDistanceM", l.total_distance_m},
              {"totalActiveSeconds", l.total_active_seconds},
              {"bestPeakKpm", l.best_peak_kpm},
              {"totalDays", l.total_days}};
}

Json to_json(const HourlyPoint& h) {
  return Json{{"hour", h.hour},
              {"label", h.label},
              {"keyCount", h.key_count},
              {"mouseClicks", h.mouse_clicks},
              {"scrollCount", h.scroll_count}};
}

Json to_json(const KeyStat& k) {
  return Json{{"keyCode", k.key_code}, {"keyLabel", k.key_label}, {"count", k.count}};
}

Json to_json(const HeatmapDay& h) {
  return Json{{"date", h.date}, {"totalActions", h.total_actions}, {"level", h.level}};
}

Json to_json(const AchievementItem& a) {
  return Json{{"id", a.id},
              {"title", a.title},
              {"description", a.description},
              {"icon", a.icon},
              {"category", a.category},
              {"rarity", a.rarity},
              {"points", a.points},
              {"target", a.target},
              {"current", a.current},
              {"unlocked", a.unlocked},
              {"unlockedAt", a.unlocked_at ? Json(*a.unlocked_at) : Json(nullptr)},
              {"rewardText", a.reward_text}};
}

namespace {
template <typename T>
Json list(const std::vector<T>& items) {
  Json arr = Json::array();
  for (const auto& item : items) arr.push_back(to_json(item));
  return arr;
}
}  // namespace

Json to_json(const DashboardSnapshot& s) {
  return Json{{"today", to_json(s.today)},
              {"lifetime", to_json(s.lifetime)},
              {"hourly", list(s.hourly)},
              {"recentDays", list(s.recent_days)},
              {"heatmap", list(s.heatmap)},
              {"topKeys", list(s.top_keys)},
              {"allKeys", list(s.all_keys)},
              {"achievements", list(s.achievements)},
              {"settings", settings_to_json(s.settings)},
              {"currentKpm", s.current_kpm},
              {"streakDays", s.streak_days},
              {"level", s.level},
              {"expCurrent", s.exp_current},
              {"expNext", s.exp_next},
              {"achievementPoints", s.achievement_points}};
}

}  // namespace kittora
