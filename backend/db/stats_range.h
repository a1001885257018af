#pragma once
// The statistics of any span of dates, for the analytics' range picker: the
// totals, the chart bucketed by day, week (Monday to Sunday) or month, the
// keys ranking and the per-program ranking. Read from the stored rows only
// (what the last flush wrote, at most two seconds old); the overview's
// snapshot stays as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/snapshot.h"

namespace kittora {

class Database;

enum class RangeBucket { kDay, kWeek, kMonth };

// "day", "week" or "month".
std::optional<RangeBucket> parse_range_bucket(const std::string& text);

struct RangeTotals {
  uint64_t keys = 0;
  uint64_t clicks = 0;
  uint64_t scrolls = 0;
  double distance_px = 0.0;
  uint64_t active_seconds = 0;
  uint32_t peak_kpm = 0;
  uint64_t active_days = 0;  // days with a stored row
};

// One point of the chart: the bucket's first and last date inside the span.
struct RangePoint {
  std::string start;
  std::string end;
  RangeTotals totals;
};

struct ProgramStat {
  std::string program;
  uint64_t keys = 0;
  uint64_t clicks = 0;
};

struct StatsRange {
  std::string from;
  std::string to;
  RangeBucket bucket = RangeBucket::kDay;
  RangeTotals totals;
  std::vector<RangePoint> points;  // every bucket of the span, empty ones too
  std::vector<KeyStat> keys;       // most pressed first, then by code
  std::vector<ProgramStat> programs;  // most keys and clicks first, then by name
};

// `from` and `to` are YYYY-MM-DD, both inside the span; an empty `from` is
// the first stored day (today's date when nothing is stored). Fails with a
// Chinese sentence for a date that is not one or a span that ends before it
// starts.
Result<StatsRange> query_stats_range(Database& db, std::string from, const std::string& to, RangeBucket bucket);

Json to_json(const StatsRange& range);

}  // namespace kittora
