#pragma once
// The statistics a full backup carries: the rows of the day, hour, key and
// achievement tables, their place in the backup's snapshot, and the merge that
// restores them. A merge keeps, per row and column, the larger of the stored
// and the backup's figure (the earlier unlock for an achievement), so
// restoring the same backup twice, or onto a store with counts of its own,
// never counts anything twice and never lowers a figure.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/snapshot.h"

namespace kittora {

class Database;

struct HourRow {
  std::string date;
  uint32_t hour = 0;
  uint64_t key_count = 0;
  uint64_t mouse_clicks = 0;
  uint64_t scroll_count = 0;
};

struct KeyRow {
  std::string date;
  std::string key_code;
  std::string key_label;
  uint64_t count = 0;
};

struct AchievementRow {
  std::string id;
  std::string unlocked_at;
};

struct StatsRows {
  std::vector<DailyStats> days;
  std::vector<HourRow> hours;
  std::vector<KeyRow> keys;
  std::vector<AchievementRow> achievements;
  // False when read from a snapshot without the rows (written before backups
  // carried them): only its recent days, today's hours and unlocked
  // achievements are there, no key counts.
  bool complete = true;
};

// The snapshot key under which an export carries the rows. Readers that do
// not know it skip it.
inline constexpr const char* kStatsTablesKey = "statsTables";

Json stats_rows_to_json(const StatsRows& rows);

// The statistics of a backup's snapshot: its rows when it carries them, else
// what an older snapshot holds (the recent days and today with counts,
// today's hours, unlocked achievements). A snapshot with neither reads as no
// rows. A row that does not fit (a date not written YYYY-MM-DD, an hour past
// 23, a negative or fractional count...) fails the whole record with where it is.
Result<StatsRows> stats_rows_from_snapshot(const Json& snapshot);

// Every row of the four tables, in key order.
Result<StatsRows> read_stats_rows(Database& db);

struct MergedStats {
  uint64_t days = 0;  // distinct dates among the day rows
  uint64_t hours = 0;
  uint64_t keys = 0;
  uint64_t achievements = 0;
};

// Merges the rows into the store in one transaction: all of them or, on a
// failure, none. Achievements of ids this version does not know are skipped.
Result<MergedStats> merge_stats_rows(Database& db, const StatsRows& rows);

}  // namespace kittora
