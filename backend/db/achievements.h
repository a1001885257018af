#pragma once
// Levels, streaks and the 24 achievements.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "models/snapshot.h"

namespace kittora {

enum class AchievementMetric {
  kTotalKeys,
  kBestKpm,
  kTotalClicks,
  kTotalScrolls,
  kMetres,
  kMinutesToday,
  kHoursTotal,
  kStreak,
  kNightTotal,
  kBestDay,
};

struct AchievementDef {
  const char* id;
  const char* title;
  const char* description;
  const char* icon;
  const char* category;
  const char* rarity;
  uint64_t target;
  AchievementMetric metric;
  uint32_t points;
  const char* reward_text;
};

// The fixed table, in the order the snapshot lists it.
const std::vector<AchievementDef>& achievement_table();

struct LevelInfo {
  uint32_t level = 1;
  uint64_t exp_current = 0;
  uint64_t exp_next = 500;
  bool operator==(const LevelInfo&) const = default;
};
LevelInfo compute_level(uint64_t experience);

struct AchievementInputs {
  uint64_t today_active_seconds = 0;
  LifetimeStats lifetime;
  uint64_t streak_days = 0;
  uint64_t night_total = 0;
  uint64_t best_day = 0;
};

// With the database lock held by the caller.
Result<uint64_t> compute_streak_days(sqlite3* conn, const std::string& today);
Result<std::vector<AchievementItem>> evaluate_achievements(sqlite3* conn,
                                                           const AchievementInputs& in,
                                                           const std::string& now_minute);

}  // namespace kittora
