#pragma once
// The dashboard snapshot and the records inside it, serialised with their keys
// in a fixed order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/settings.h"

namespace kittora {

// Pixels to metres at 96 dpi, one decimal: round(px / 3779.5 * 10) / 10.
double px_to_metres(double px);

struct DailyStats {
  std::string date;
  uint64_t key_count = 0;
  uint64_t left_clicks = 0;
  uint64_t right_clicks = 0;
  uint64_t middle_clicks = 0;
  uint64_t scroll_count = 0;
  double mouse_distance_px = 0.0;
  uint64_t active_seconds = 0;
  uint32_t peak_kpm = 0;
};

struct LifetimeStats {
  uint64_t total_keys = 0;
  uint64_t total_clicks = 0;
  uint64_t total_scrolls = 0;
  double total_distance_m = 0.0;
  uint64_t total_active_seconds = 0;
  uint32_t best_peak_kpm = 0;
  uint64_t total_days = 0;
};

struct HourlyPoint {
  uint32_t hour = 0;
  std::string label;
  uint64_t key_count = 0;
  uint64_t mouse_clicks = 0;
  uint64_t scroll_count = 0;
};

struct KeyStat {
  std::string key_code;
  std::string key_label;
  uint64_t count = 0;
};

struct HeatmapDay {
  std::string date;
  uint64_t total_actions = 0;
  uint32_t level = 0;
};

struct AchievementItem {
  std::string id, title, description, icon, category, rarity;
  uint32_t points = 0;
  uint64_t target = 0;
  uint64_t current = 0;
  bool unlocked = false;
  std::optional<std::string> unlocked_at;
  std::string reward_text;
};

struct DashboardSnapshot {
  DailyStats today;
  LifetimeStats lifetime;
  std::vector<HourlyPoint> hourly;
  std::vector<DailyStats> recent_days;
  std::vector<HeatmapDay> heatmap;
  std::vector<KeyStat> top_keys;
  std::vector<KeyStat> all_keys;
  std::vector<AchievementItem> achievements;
  AppSettings settings;
  uint32_t current_kpm = 0;
  uint64_t streak_days = 0;
  uint32_t level = 1;
  uint64_t exp_current = 0;
  uint64_t exp_next = 0;
  uint64_t achievement_points = 0;
};

Json to_json(const DailyStats& d);
Json to_json(const LifetimeStats& l);
Json to_json(const HourlyPoint& h);
Json to_json(const KeyStat& k);
Json to_json(const HeatmapDay& h);
Json to_json(const AchievementItem& a);
Json to_json(const DashboardSnapshot& s);

}  // namespace kittora
