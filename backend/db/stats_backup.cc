#include "db/stats_backup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

#include "db/achievements.h"
#include "db/calendar.h"
#include "db/database.h"

namespace kittora {
namespace {

// Where a value sits in the snapshot, for the error text.
std::string at(const std::string& path, const char* key) { return path + "." + key; }
std::string at(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Counts go into SQLite's signed 64-bit integers.
Result<uint64_t> read_count(const Json& object, const char* key, const std::string& path) {
  const Json* v = member(object, key);
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (v && v->is_number_unsigned() && v->get<uint64_t>() <= max) return v->get<uint64_t>();
  if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return Error{at(path, key) + " must be a whole number of 0 or more"};
}

Result<std::string> read_text(const Json& object, const char* key, const std::string& path) {
  const Json* v = member(object, key);
  if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  return Error{at(path, key) + " must be a non-empty string"};
}

// Exactly the store's form: "2026-3-1" would be a second row for the same day.
Result<std::string> read_date(const Json& object, const char* key, const std::string& path) {
  const Json* v = member(object, key);
  if (v && v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    if (auto date = parse_date(text); date && date->format() == text) return text;
  }
  return Error{at(path, key) + " must be a date written YYYY-MM-DD"};
}

Result<const Json*> read_list(const Json& object, const char* key, const std::string& path) {
  const Json* v = member(object, key);
  if (!v) return static_cast<const Json*>(nullptr);
  if (!v->is_array()) return Error{at(path, key) + " must be a list"};
  return v;
}

Result<DailyStats> read_day(const Json& row, const std::string& path) {
  if (!row.is_object()) return Error{path + " must be an object"};
  DailyStats d;
  auto date = read_date(row, "date", path);
  if (!date) return Error{date.error()};
  d.date = std::move(date).value();
  struct Field {
    const char* key;
    uint64_t DailyStats::*field;
  };
  for (const Field& f : {Field{"keyCount", &DailyStats::key_count}, Field{"leftClicks", &DailyStats::left_clicks},
                         Field{"rightClicks", &DailyStats::right_clicks},
                         Field{"middleClicks", &DailyStats::middle_clicks},
                         Field{"scrollCount", &DailyStats::scroll_count},
                         Field{"activeSeconds", &DailyStats::active_seconds}}) {
    auto n = read_count(row, f.key, path);
    if (!n) return Error{n.error()};
    d.*f.field = n.value();
  }
  const Json* distance = member(row, "mouseDistancePx");
  if (!distance || !distance->is_number() || !std::isfinite(distance->get<double>()) ||
      distance->get<double>() < 0) {
    return Error{at(path, "mouseDistancePx") + " must be a number of 0 or more"};
  }
  d.mouse_distance_px = distance->get<double>();
  auto peak = read_count(row, "peakKpm", path);
  if (!peak) return Error{peak.error()};
  if (peak.value() > std::numeric_limits<uint32_t>::max()) {
    return Error{at(path, "peakKpm") + " must be a whole number from 0 to 4294967295"};
  }
  d.peak_kpm = static_cast<uint32_t>(peak.value());
  return d;
}

// An hour row of the tables (with its date) or an hourly point of an older
// snapshot (the date given).
Result<HourRow> read_hour(const Json& row, const std::string& path, const std::string* date_of_point) {
  if (!row.is_object()) return Error{path + " must be an object"};
  HourRow h;
  if (date_of_point) {
    h.date = *date_of_point;
  } else {
    auto date = read_date(row, "date", path);
    if (!date) return Error{date.error()};
    h.date = std::move(date).value();
  }
  auto hour = read_count(row, "hour", path);
  if (!hour || hour.value() > 23) return Error{at(path, "hour") + " must be a whole number from 0 to 23"};
  h.hour = static_cast<uint32_t>(hour.value());
  struct Field {
    const char* key;
    uint64_t HourRow::*field;
  };
  for (const Field& f : {Field{"keyCount", &HourRow::key_count}, Field{"mouseClicks", &HourRow::mouse_clicks},
                         Field{"scrollCount", &HourRow::scroll_count}}) {
    auto n = read_count(row, f.key, path);
    if (!n) return Error{n.error()};
    h.*f.field = n.value();
  }
  return h;
}

Result<KeyRow> read_key(const Json& row, const std::string& path) {
  if (!row.is_object()) return Error{path + " must be an object"};
  KeyRow k;
  auto date = read_date(row, "date", path);
  if (!date) return Error{date.error()};
  auto code = read_text(row, "keyCode", path);
  if (!code) return Error{code.error()};
  auto label = read_text(row, "keyLabel", path);
  if (!label) return Error{label.error()};
  auto count = read_count(row, "count", path);
  if (!count) return Error{count.error()};
  return KeyRow{std::move(date).value(), std::move(code).value(), std::move(label).value(), count.value()};
}

Result<AchievementRow> read_achievement(const Json& row, const std::string& path) {
  if (!row.is_object()) return Error{path + " must be an object"};
  auto id = read_text(row, "id", path);
  if (!id) return Error{id.error()};
  auto when = read_text(row, "unlockedAt", path);
  if (!when) return Error{when.error()};
  return AchievementRow{std::move(id).value(), std::move(when).value()};
}

// Reads every entry of `list` (absent: none) with `read` into `out`.
template <typename T, typename Read>
Status read_rows(const Json& object, const char* key, const std::string& path, std::vector<T>& out, Read read) {
  auto list = read_list(object, key, path);
  if (!list) return Error{list.error()};
  if (!list.value()) return {};
  const std::string where = at(path, key);
  for (size_t i = 0; i < list.value()->size(); ++i) {
    auto row = read((*list.value())[i], at(where, i));
    if (!row) return Error{row.error()};
    out.push_back(std::move(row).value());
  }
  return {};
}

Result<StatsRows> rows_from_tables(const Json& tables) {
  const std::string path = kStatsTablesKey;
  if (!tables.is_object()) return Error{path + " must be an object"};
  StatsRows rows;
  if (Status s = read_rows(tables, "days", path, rows.days, read_day); !s) return Error{s.error()};
  if (Status s = read_rows(tables, "hours", path, rows.hours,
                           [](const Json& r, const std::string& p) { return read_hour(r, p, nullptr); });
      !s) {
    return Error{s.error()};
  }
  if (Status s = read_rows(tables, "keys", path, rows.keys, read_key); !s) return Error{s.error()};
  if (Status s = read_rows(tables, "achievements", path, rows.achievements, read_achievement); !s) {
    return Error{s.error()};
  }
  return rows;
}

bool all_zero(const DailyStats& d) {
  return d.key_count == 0 && d.left_clicks == 0 && d.right_clicks == 0 && d.middle_clicks == 0 &&
         d.scroll_count == 0 && d.mouse_distance_px == 0.0 && d.active_seconds == 0 && d.peak_kpm == 0;
}

// An older snapshot lists every one of the last 14 days and all 24 hours of
// today, rows the store never had as zeros: those are left out, so a restore
// adds no empty days to the count of days.
Result<StatsRows> rows_from_summary(const Json& snapshot) {
  StatsRows rows;
  rows.complete = false;
  std::vector<DailyStats> days;
  if (Status s = read_rows(snapshot, "recentDays", "snapshot", days, read_day); !s) return Error{s.error()};
  std::optional<std::string> today;
  if (const Json* t = member(snapshot, "today")) {
    auto day = read_day(*t, "snapshot.today");
    if (!day) return Error{day.error()};
    today = day.value().date;
    days.push_back(std::move(day).value());
  }
  for (DailyStats& d : days) {
    if (!all_zero(d)) rows.days.push_back(std::move(d));
  }
  if (today) {
    std::vector<HourRow> hours;
    if (Status s = read_rows(snapshot, "hourly", "snapshot", hours,
                             [&](const Json& r, const std::string& p) { return read_hour(r, p, &*today); });
        !s) {
      return Error{s.error()};
    }
    for (HourRow& h : hours) {
      if (h.key_count || h.mouse_clicks || h.scroll_count) rows.hours.push_back(std::move(h));
    }
  }
  auto items = read_list(snapshot, "achievements", "snapshot");
  if (!items) return Error{items.error()};
  if (items.value()) {
    for (size_t i = 0; i < items.value()->size(); ++i) {
      const Json& item = (*items.value())[i];
      const Json* unlocked = item.is_object() ? member(item, "unlocked") : nullptr;
      if (!unlocked || !unlocked->is_boolean() || !unlocked->get<bool>()) continue;
      auto row = read_achievement(item, at("snapshot.achievements", i));
      if (!row) return Error{row.error()};
      rows.achievements.push_back(std::move(row).value());
    }
  }
  return rows;
}

// In an upsert's SET every expression reads the row as it was before the
// update, so the label test sees the stored count, not the new one.
constexpr const char* kMergeDay =
    "INSERT INTO daily_stats (date, key_count, left_clicks, right_clicks, middle_clicks, "
    "scroll_count, mouse_distance_px, active_seconds, peak_kpm) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(date) DO UPDATE SET "
    "key_count = MAX(key_count, excluded.key_count), "
    "left_clicks = MAX(left_clicks, excluded.left_clicks), "
    "right_clicks = MAX(right_clicks, excluded.right_clicks), "
    "middle_clicks = MAX(middle_clicks, excluded.middle_clicks), "
    "scroll_count = MAX(scroll_count, excluded.scroll_count), "
    "mouse_distance_px = MAX(mouse_distance_px, excluded.mouse_distance_px), "
    "active_seconds = MAX(active_seconds, excluded.active_seconds), "
    "peak_kpm = MAX(peak_kpm, excluded.peak_kpm)";
constexpr const char* kMergeHour =
    "INSERT INTO hourly_stats (date, hour, key_count, mouse_clicks, scroll_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(date, hour) DO UPDATE SET "
    "key_count = MAX(key_count, excluded.key_count), "
    "mouse_clicks = MAX(mouse_clicks, excluded.mouse_clicks), "
    "scroll_count = MAX(scroll_count, excluded.scroll_count)";
constexpr const char* kMergeKey =
    "INSERT INTO key_stats (date, key_code, key_label, count) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(date, key_code) DO UPDATE SET "
    "key_label = CASE WHEN excluded.count > count THEN excluded.key_label ELSE key_label END, "
    "count = MAX(count, excluded.count)";
constexpr const char* kMergeAchievement =
    "INSERT INTO achievements (id, unlocked_at) VALUES (?1, ?2) "
    "ON CONFLICT(id) DO UPDATE SET unlocked_at = MIN(unlocked_at, excluded.unlocked_at)";

int64_t as_sql(uint64_t n) { return static_cast<int64_t>(n); }

}  // namespace

Json stats_rows_to_json(const StatsRows& rows) {
  Json days = Json::array(), hours = Json::array(), keys = Json::array(), achievements = Json::array();
  for (const DailyStats& d : rows.days) days.push_back(to_json(d));
  for (const HourRow& h : rows.hours) {
    hours.push_back(Json{{"date", h.date},
                         {"hour", h.hour},
                         {"keyCount", h.key_count},
                         {"mouseClicks", h.mouse_clicks},
                         {"scrollCount", h.scroll_count}});
  }
  for (const KeyRow& k : rows.keys) {
    keys.push_back(Json{{"date", k.date}, {"keyCode", k.key_code}, {"keyLabel", k.key_label}, {"count", k.count}});
  }
  for (const AchievementRow& a : rows.achievements) {
    achievements.push_back(Json{{"id", a.id}, {"unlockedAt", a.unlocked_at}});
  }
  return Json{{"days", std::move(days)},
              {"hours", std::move(hours)},
              {"keys", std::move(keys)},
              {"achievements", std::move(achievements)}};
}

Result<StatsRows> stats_rows_from_snapshot(const Json& snapshot) {
  if (!snapshot.is_object()) return Error{"the snapshot must be an object"};
  if (const Json* tables = member(snapshot, kStatsTablesKey)) return rows_from_tables(*tables);
  return rows_from_summary(snapshot);
}

Result<StatsRows> read_stats_rows(Database& db) {
  return db.with_lock([](sqlite3* conn) -> Result<StatsRows> {
    StatsRows rows;
    {
      Statement q(conn,
                  "SELECT date, key_count, left_clicks, right_clicks, middle_clicks, scroll_count, "
                  "mouse_distance_px, active_seconds, peak_kpm FROM daily_stats ORDER BY date");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        if (auto day = read_daily(q)) rows.days.push_back(std::move(*day));
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    {
      Statement q(conn,
                  "SELECT date, hour, key_count, mouse_clicks, scroll_count FROM hourly_stats "
                  "WHERE hour BETWEEN 0 AND 23 ORDER BY date, hour");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto date = q.text(0);
        if (!date || sqlite3_column_type(q.get(), 1) != SQLITE_INTEGER) continue;
        rows.hours.push_back(HourRow{*date, static_cast<uint32_t>(q.count(1)), static_cast<uint64_t>(q.count(2)),
                                     static_cast<uint64_t>(q.count(3)), static_cast<uint64_t>(q.count(4))});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    {
      Statement q(conn, "SELECT date, key_code, key_label, count FROM key_stats ORDER BY date, key_code");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto date = q.text(0);
        auto code = q.text(1);
        auto label = q.text(2);
        if (!date || !code || !label || code->empty() || label->empty()) continue;
        rows.keys.push_back(KeyRow{*date, *code, *label, static_cast<uint64_t>(q.count(3))});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    {
      Statement q(conn, "SELECT id, unlocked_at FROM achievements ORDER BY id");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto id = q.text(0);
        auto when = q.text(1);
        if (!id || !when || id->empty() || when->empty()) continue;
        rows.achievements.push_back(AchievementRow{*id, *when});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    return rows;
  });
}

Result<MergedStats> merge_stats_rows(Database& db, const StatsRows& rows) {
  std::unordered_set<std::string> known;
  for (const AchievementDef& def : achievement_table()) known.insert(def.id);
  return db.with_lock([&](sqlite3* conn) -> Result<MergedStats> {
    Transaction tx(conn, Transaction::Start::kImmediate);
    if (!tx.began()) return Error{sqlite_error(conn)};
    MergedStats merged;

    Statement day(conn, kMergeDay);
    if (!day.ok()) return Error{sqlite_error(conn)};
    std::set<std::string> dates;
    for (const DailyStats& d : rows.days) {
      day.bind(1, d.date)
          .bind(2, as_sql(d.key_count))
          .bind(3, as_sql(d.left_clicks))
          .bind(4, as_sql(d.right_clicks))
          .bind(5, as_sql(d.middle_clicks))
          .bind(6, as_sql(d.scroll_count))
          .bind(7, d.mouse_distance_px)
          .bind(8, as_sql(d.active_seconds))
          .bind(9, static_cast<int64_t>(d.peak_kpm));
      if (day.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
      day.reset();
      dates.insert(d.date);
    }
    merged.days = dates.size();

    Statement hour(conn, kMergeHour);
    if (!hour.ok()) return Error{sqlite_error(conn)};
    for (const HourRow& h : rows.hours) {
      hour.bind(1, h.date)
          .bind(2, static_cast<int64_t>(h.hour))
          .bind(3, as_sql(h.key_count))
          .bind(4, as_sql(h.mouse_clicks))
          .bind(5, as_sql(h.scroll_count));
      if (hour.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
      hour.reset();
      ++merged.hours;
    }

    Statement key(conn, kMergeKey);
    if (!key.ok()) return Error{sqlite_error(conn)};
    for (const KeyRow& k : rows.keys) {
      key.bind(1, k.date).bind(2, k.key_code).bind(3, k.key_label).bind(4, as_sql(k.count));
      if (key.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
      key.reset();
      ++merged.keys;
    }

    Statement achievement(conn, kMergeAchievement);
    if (!achievement.ok()) return Error{sqlite_error(conn)};
    std::set<std::string> unlocked;
    for (const AchievementRow& a : rows.achievements) {
      if (!known.count(a.id)) continue;
      achievement.bind(1, a.id).bind(2, a.unlocked_at);
      if (achievement.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
      achievement.reset();
      unlocked.insert(a.id);
    }
    merged.achievements = unlocked.size();

    if (!tx.commit()) return Error{sqlite_error(conn)};
    return merged;
  });
}

}  // namespace kittora
