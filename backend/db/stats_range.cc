#include "db/stats_range.h"

#include <algorithm>
#include <map>

#include "db/calendar.h"
#include "db/database.h"

namespace kittora {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The first day of the bucket holding `d`.
sys_days bucket_start(sys_days d, RangeBucket bucket) {
  switch (bucket) {
    case RangeBucket::kDay:
      return d;
    case RangeBucket::kWeek: {
      const std::chrono::weekday wd{d};
      return d - days{(wd.c_encoding() + 6) % 7};  // back to Monday
    }
    case RangeBucket::kMonth: {
      const std::chrono::year_month_day ymd{d};
      return sys_days{ymd.year() / ymd.month() / 1};
    }
  }
  return d;
}

sys_days next_bucket(sys_days start, RangeBucket bucket) {
  switch (bucket) {
    case RangeBucket::kDay:
      return start + days{1};
    case RangeBucket::kWeek:
      return start + days{7};
    case RangeBucket::kMonth: {
      const std::chrono::year_month_day ymd{start};
      return sys_days{(ymd.year() / ymd.month() + std::chrono::months{1}) / 1};
    }
  }
  return start + days{1};
}

std::string format_day(sys_days d) { return CivilDate{std::chrono::year_month_day{d}}.format(); }

void add(RangeTotals& into, const RangeTotals& row) {
  into.keys += row.keys;
  into.clicks += row.clicks;
  into.scrolls += row.scrolls;
  into.distance_px += row.distance_px;
  into.active_seconds += row.active_seconds;
  into.peak_kpm = std::max(into.peak_kpm, row.peak_kpm);
  into.active_days += row.active_days;
}

Json totals_json(const RangeTotals& t) {
  Json j = Json::object();
  j["keys"] = t.keys;
  j["clicks"] = t.clicks;
  j["scrolls"] = t.scrolls;
  j["distanceM"] = px_to_metres(t.distance_px);
  j["activeSeconds"] = t.active_seconds;
  j["peakKpm"] = t.peak_kpm;
  j["activeDays"] = t.active_days;
  return j;
}

// Dates compare as text in the store: only the zero-padded form is one.
bool is_day(const std::string& text) {
  auto d = parse_date(text);
  return d && d->format() == text;
}

const char* bucket_name(RangeBucket b) {
  return b == RangeBucket::kDay ? "day" : b == RangeBucket::kWeek ? "week" : "month";
}

}  // namespace

std::optional<RangeBucket> parse_range_bucket(const std::string& text) {
  if (text == "day") return RangeBucket::kDay;
  if (text == "week") return RangeBucket::kWeek;
  if (text == "month") return RangeBucket::kMonth;
  return std::nullopt;
}

Result<StatsRange> query_stats_range(Database& db, std::string from, const std::string& to, RangeBucket bucket) {
  auto last = parse_date(to);
  if (!is_day(to) || (!from.empty() && !is_day(from))) return Error{"日期格式不正确，应为“年-月-日”，例如 2026-05-06"};
  return db.with_lock([&](sqlite3* conn) -> Result<StatsRange> {
    if (from.empty()) {
      Statement q(conn, "SELECT MIN(date) FROM daily_stats WHERE typeof(date) = 'text'");
      if (!q.ok() || q.step() != SQLITE_ROW) return Error{sqlite_error(conn)};
      auto first = q.text(0);
      from = first && is_day(*first) ? *first : to;
      if (from > to) from = to;
    }
    auto start = parse_date(from);
    if (from > to) return Error{"所选时间段的结束日期早于开始日期"};
    StatsRange r;
    r.from = from;
    r.to = to;
    r.bucket = bucket;

    const sys_days first_day{start->ymd};
    const sys_days last_day{last->ymd};
    for (sys_days b = bucket_start(first_day, bucket); b <= last_day; b = next_bucket(b, bucket)) {
      r.points.push_back({format_day(std::max(b, first_day)),
                          format_day(std::min(next_bucket(b, bucket) - days{1}, last_day)), {}});
    }
    {
      Statement q(conn,
                  "SELECT date, key_count, left_clicks + right_clicks + middle_clicks, scroll_count, "
                  "mouse_distance_px, active_seconds, "
                  "CASE WHEN typeof(peak_kpm) IN ('integer', 'real') THEN peak_kpm ELSE 0 END "
                  "FROM daily_stats WHERE date BETWEEN ?1 AND ?2 ORDER BY date");
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, from).bind(2, to);
      size_t at = 0;
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto date = q.text(0);
        if (!date || !is_day(*date)) continue;
        RangeTotals row{static_cast<uint64_t>(q.count(1)), static_cast<uint64_t>(q.count(2)),
                        static_cast<uint64_t>(q.count(3)), q.real(4),
                        static_cast<uint64_t>(q.count(5)),
                        static_cast<uint32_t>(std::min<int64_t>(q.count(6), UINT32_MAX)), 1};
        // Rows come in date order: the bucket only moves forward.
        while (at + 1 < r.points.size() && r.points[at].end < *date) ++at;
        add(r.points[at].totals, row);
        add(r.totals, row);
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    {
      // A few weeks are read by date; over longer spans the rows of each key
      // are read together from idx_key_stats_span (SQLite's planner, without
      // statistics, would read years by date and sort them: four times slower).
      const bool long_span = (last_day - first_day).count() > 92;
      Statement q(conn, long_span
                            ? "SELECT key_code, MAX(CASE WHEN typeof(key_label) = 'text' THEN key_label END), "
                              "SUM(count) AS total FROM key_stats INDEXED BY idx_key_stats_span "
                              "WHERE date BETWEEN ?1 AND ?2 GROUP BY key_code ORDER BY total DESC, key_code"
                            : "SELECT key_code, MAX(CASE WHEN typeof(key_label) = 'text' THEN key_label END), "
                              "SUM(count) AS total FROM key_stats "
                              "WHERE date BETWEEN ?1 AND ?2 GROUP BY key_code ORDER BY total DESC, key_code");
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, from).bind(2, to);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto code = q.text(0);
        auto label = q.text(1);
        if (!code || !label) continue;
        r.keys.push_back(KeyStat{*code, *label, static_cast<uint64_t>(q.count(2))});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    {
      Statement q(conn,
                  "SELECT program, SUM(key_count) AS k, SUM(click_count) AS c FROM program_stats "
                  "WHERE date BETWEEN ?1 AND ?2 GROUP BY program ORDER BY k + c DESC, program");
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, from).bind(2, to);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto name = q.text(0);
        if (!name) continue;
        r.programs.push_back(ProgramStat{*name, static_cast<uint64_t>(q.count(1)), static_cast<uint64_t>(q.count(2))});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    return r;
  });
}

Json to_json(const StatsRange& range) {
  Json j = Json::object();
  j["from"] = range.from;
  j["to"] = range.to;
  j["bucket"] = bucket_name(range.bucket);
  j["totals"] = totals_json(range.totals);
  Json points = Json::array();
  for (const RangePoint& p : range.points) {
    Json point = totals_json(p.totals);
    point["start"] = p.start;
    point["end"] = p.end;
    points.push_back(std::move(point));
  }
  j["points"] = std::move(points);
  Json keys = Json::array();
  for (const KeyStat& k : range.keys) keys.push_back(to_json(k));
  j["keys"] = std::move(keys);
  Json programs = Json::array();
  for (const ProgramStat& p : range.programs) {
    programs.push_back(Json{{"program", p.program}, {"keys", p.keys}, {"clicks", p.clicks}});
  }
  j["programs"] = std::move(programs);
  return j;
}

}  // namespace kittora
