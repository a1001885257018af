#include "db/database.h"

#include <map>
#include <system_error>

#include "core/credential_cipher.h"
#include "core/utf8.h"
#include "db/achievements.h"
#include "db/calendar.h"
#include "db/schema.h"
#include "db/stats_backup.h"

namespace kittora {
namespace {

// WAL lets the dashboard read while the tick thread commits, and NORMAL
// synchronisation keeps a commit every two seconds cheap (no fsync per
// transaction; WAL stays consistent after a crash). Set once the file's
// layout is known to be ours: switching the journal writes to the file.
constexpr const char* kConnectionSetup = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
)sql";

constexpr const char* kSaveSettings =
    "INSERT INTO settings (key, value) VALUES ('app_settings', ?1)\n"
    "             ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// A value kept as text, also when stored as a blob (a file another program
// wrote): the bytes decoded as text, repaired where they are not UTF-8.
// Nothing for NULL (the column's text affinity stores numbers as text).
std::optional<std::string> stored_text(const Statement& q, int col) {
  if (sqlite3_column_type(q.get(), col) != SQLITE_BLOB) return q.text(col);
  const auto* p = static_cast<const char*>(sqlite3_column_blob(q.get(), col));
  const auto n = static_cast<size_t>(sqlite3_column_bytes(q.get(), col));
  return repair_utf8(p ? std::string_view(p, n) : std::string_view());
}

constexpr const char* kDailyColumns =
    "date, key_count, left_clicks, right_clicks, middle_clicks, scroll_count, "
    "mouse_distance_px, active_seconds, peak_kpm";

Result<DailyStats> query_daily_stats(sqlite3* conn, const std::string& date) {
  Statement q(conn, (std::string("SELECT ") + kDailyColumns + " FROM daily_stats WHERE date = ?1").c_str());
  if (!q.ok()) return Error{sqlite_error(conn)};
  q.bind(1, date);
  int rc = q.step();
  if (rc == SQLITE_DONE) return DailyStats{date};
  if (rc != SQLITE_ROW) return Error{sqlite_error(conn)};
  auto row = read_daily(q);
  if (!row) return Error{"unreadable date in daily_stats"};
  return *row;
}

uint32_t heat_level(uint64_t total) {
  if (total == 0) return 0;
  if (total <= 500) return 1;
  if (total <= 2000) return 2;
  if (total <= 6000) return 3;
  return 4;
}

std::string hour_label(uint32_t hour) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u:00", hour);
  return buf;
}

// A single integer aggregate; failures and values below 1 read as 0.
uint64_t scalar_or_zero(sqlite3* conn, const char* sql) {
  Statement q(conn, sql);
  if (!q.ok() || q.step() != SQLITE_ROW) return 0;
  return static_cast<uint64_t>(q.count(0));
}

}  // namespace

std::optional<DailyStats> read_daily(const Statement& q) {
  auto date = q.text(0);
  if (!date) return std::nullopt;
  DailyStats d;
  d.date = *date;
  d.key_count = q.count(1);
  d.left_clicks = q.count(2);
  d.right_clicks = q.count(3);
  d.middle_clicks = q.count(4);
  d.scroll_count = q.count(5);
  d.mouse_distance_px = q.real(6);
  d.active_seconds = q.count(7);
  d.peak_kpm = static_cast<uint32_t>(std::min<int64_t>(q.count(8), UINT32_MAX));
  return d;
}

// ---- Statement ------------------------------------------------------------

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}
Statement::~Statement() { sqlite3_finalize(stmt_); }
Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(stmt_, index, value);
  return *this;
}
Statement& Statement::bind(int index, const std::string& value) {
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}
int Statement::step() { return sqlite3_step(stmt_); }
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}
int64_t Statement::count(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return 0;
  int64_t v = sqlite3_column_int64(stmt_, col);
  return v < 1 ? 0 : v;
}
double Statement::real(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return 0.0;
  double v = sqlite3_column_double(stmt_, col);
  return v > 0.0 ? v : 0.0;
}
std::optional<std::string> Statement::text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // A damaged or foreign-written file may hold bytes that are not UTF-8.
  return repair_utf8(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))));
}
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

namespace {
bool is_lock_failure(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Why a batch of counts could not be written, for the notice the control
// centre shows while it lasts.
std::string count_write_error(sqlite3* conn) {
  const int code = sqlite3_extended_errcode(conn);
  const char* why = "统计数据写入数据库失败";
  if (is_lock_failure(code)) {
    why = "数据库正被其他程序占用";
  } else if ((code & 0xff) == SQLITE_FULL) {
    why = "磁盘空间不足";
  } else if ((code & 0xff) == SQLITE_READONLY) {
    why = "数据库文件只能读取，无法写入";
  }
  return std::string(why) + "：" + sqlite3_errmsg(conn);
}
}  // namespace

std::string sqlite_error(sqlite3* conn) {
  if (is_lock_failure(sqlite3_extended_errcode(conn))) {
    return std::string(kDatabaseBusy) + "：" + sqlite3_errmsg(conn);
  }
  return sqlite3_errmsg(conn);
}

// ---- open -------------------------------------------------------------------

Database::Database(sqlite3* conn, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<const CredentialCipher> cipher)
    : conn_(conn), clock_(std::move(clock)), cipher_(std::move(cipher)) {}

Database::~Database() { sqlite3_close_v2(conn_); }

Result<std::shared_ptr<Database>> Database::open(const std::filesystem::path& path,
                                                 std::shared_ptr<const Clock> clock,
                                                 std::shared_ptr<const CredentialCipher> cipher) {
  const std::string file = display_path(path);
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Error{"无法创建数据文件 " + file + " 所在的文件夹：" + ec.message()};
  }
  // Committed changes a crash left in the log: a refused file keeps them
  // there, as it was, instead of having them written into it on close.
  std::filesystem::path wal = path;
  wal += "-wal";
  std::error_code ec;
  const bool log_has_changes = std::filesystem::file_size(wal, ec) > 0 && !ec;
  // Read-write, create, URI names, no SQLite-internal mutex: our lock serialises all use.
  Result<sqlite3*> opened = open_sqlite_connection(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!opened.ok()) return Error{"无法打开数据文件 " + file + "：" + opened.error()};
  sqlite3* conn = opened.value();
  Status ready = prepare_schema(conn, path);
  if (!ready) {
    if (log_has_changes) sqlite3_db_config(conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(conn);
    return Error{ready.error()};
  }
  if (sqlite3_exec(conn, kConnectionSetup, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite_error(conn);
    sqlite3_close_v2(conn);
    return Error{"无法打开数据文件 " + file + "：" + msg};
  }
  return std::shared_ptr<Database>(new Database(conn, std::move(clock), std::move(cipher)));
}

Result<std::shared_ptr<Database>> Database::open_another(std::chrono::milliseconds lock_wait) const {
  const char* file = sqlite3_db_filename(conn_, "main");
  if (file == nullptr || *file == '\0') return Error{"the store has no file to open again"};
  const std::filesystem::path path(std::u8string(reinterpret_cast<const char8_t*>(file)));
  Result<sqlite3*> opened = open_sqlite_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!opened.ok()) return Error{opened.error()};
  sqlite3* conn = opened.value();
  sqlite3_busy_timeout(conn, static_cast<int>(lock_wait.count()));
  // Per connection, as in the schema script: no fsync per commit.
  sqlite3_exec(conn, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  return std::shared_ptr<Database>(new Database(conn, clock_, cipher_));
}

Result<sqlite3*> open_sqlite_connection(const std::filesystem::path& path, int flags) {
  sqlite3* conn = nullptr;
  const std::u8string name = path.u8string();
  if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &conn, flags, nullptr) != SQLITE_OK) {
    std::string msg = conn ? sqlite_error(conn) : "out of memory";
    sqlite3_close_v2(conn);
    return Error{msg};
  }
  sqlite3_extended_result_codes(conn, 1);
  // A second instance or a checkpoint may hold a lock for a moment.
  sqlite3_busy_timeout(conn, 5000);
  return conn;
}

// ---- settings ---------------------------------------------------------------

Result<std::string> Database::settings_json_for_store(const AppSettings& settings,
                                                      const std::optional<std::string>& stored) const {
  Json doc = settings_to_json(settings);
  Json before;
  if (stored) before = Json::parse(*stored, nullptr, /*allow_exceptions=*/false);
  if (!before.is_object()) before = Json::object();
  for (const char* key : kCredentialKeys) {
    const std::string plain = doc[key].get<std::string>();
    auto old = before.find(key);
    const std::string kept = old != before.end() && old->is_string() ? old->get<std::string>() : std::string();
    // A sealed value no key here opens read as empty; it stays as stored until
    // the user enters a new value, so a whole-record save cannot wipe it.
    const bool unopened = CredentialCipher::is_sealed(kept) && (!cipher_ || !cipher_->try_open(kept));
    if (plain.empty()) {
      doc[key] = unopened ? kept : std::string();
    } else if (cipher_) {
      doc[key] = cipher_->seal(plain);
    } else if (plain == kept) {
      doc[key] = kept;  // a plain value from before sealing, unchanged
    } else {
      return Error{kCredentialKeyUnavailable};
    }
  }
  return doc.dump();
}

AppSettings Database::settings_from_store(const std::string& value) const {
  Json doc = Json::parse(value, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return AppSettings{};
  for (const char* key : kCredentialKeys) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) continue;
    const std::string stored = it->get<std::string>();
    if (cipher_) {
      *it = cipher_->open(stored);
    } else if (CredentialCipher::is_sealed(stored)) {
      *it = std::string();
    }
  }
  auto parsed = settings_from_json(doc);
  return parsed.ok() ? std::move(parsed).value() : AppSettings{};
}

Result<AppSettings> Database::read_settings_locked(sqlite3* conn) const {
  Statement q(conn, "SELECT value FROM settings WHERE key = 'app_settings'");
  if (!q.ok()) return Error{sqlite_error(conn)};
  int rc = q.step();
  if (rc == SQLITE_DONE) return AppSettings{};
  if (rc != SQLITE_ROW) return Error{sqlite_error(conn)};
  // A NULL reads like text that is not JSON.
  return settings_from_store(stored_text(q, 0).value_or(std::string()));
}

Result<AppSettings> Database::get_settings() {
  return with_lock([&](sqlite3* conn) { return read_settings_locked(conn); });
}

Status Database::save_settings(const AppSettings& settings) {
  return with_lock([&](sqlite3* conn) -> Status {
    std::optional<std::string> stored;
    {
      Statement q(conn, "SELECT value FROM settings WHERE key = 'app_settings'");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc = q.step();
      if (rc == SQLITE_ROW) {
        stored = stored_text(q, 0);
      } else if (rc != SQLITE_DONE) {
        return Error{sqlite_error(conn)};
      }
    }
    auto json = settings_json_for_store(settings, stored);
    if (!json) return Error{json.error()};
    Statement q(conn, kSaveSettings);
    if (!q.ok()) return Error{sqlite_error(conn)};
    q.bind(1, json.value());
    if (q.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
    return {};
  });
}

// ---- flush ------------------------------------------------------------------

Status Database::flush_delta(const std::string& date, const PendingDelta& delta) {
  if (delta.empty()) return {};
  return with_lock([&](sqlite3* conn) -> Status {
    Transaction tx(conn);
    if (!tx.began()) return Error{count_write_error(conn)};

    Statement day(conn,
                  "INSERT INTO daily_stats (date, key_count, left_clicks, right_clicks, middle_clicks, "
                  "scroll_count, mouse_distance_px, active_seconds, peak_kpm) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                  "ON CONFLICT(date) DO UPDATE SET "
                  "key_count = key_count + excluded.key_count, "
                  "left_clicks = left_clicks + excluded.left_clicks, "
                  "right_clicks = right_clicks + excluded.right_clicks, "
                  "middle_clicks = middle_clicks + excluded.middle_clicks, "
                  "scroll_count = scroll_count + excluded.scroll_count, "
                  "mouse_distance_px = mouse_distance_px + excluded.mouse_distance_px, "
                  "active_seconds = active_seconds + excluded.active_seconds, "
                  // A stored peak that is not a number gives way to the new one.
                  "peak_kpm = CASE WHEN typeof(peak_kpm) IN ('integer', 'real') "
                  "AND peak_kpm >= excluded.peak_kpm THEN peak_kpm ELSE excluded.peak_kpm END");
    if (!day.ok()) return Error{count_write_error(conn)};
    day.bind(1, date)
        .bind(2, static_cast<int64_t>(delta.key_count))
        .bind(3, static_cast<int64_t>(delta.left_clicks))
        .bind(4, static_cast<int64_t>(delta.right_clicks))
        .bind(5, static_cast<int64_t>(delta.middle_clicks))
        .bind(6, static_cast<int64_t>(delta.scroll_count))
        .bind(7, delta.mouse_distance_px)
        .bind(8, static_cast<int64_t>(delta.active_seconds))
        .bind(9, static_cast<int64_t>(delta.peak_kpm));
    if (day.step() != SQLITE_DONE) return Error{count_write_error(conn)};

    if (!delta.hourly.empty()) {
      Statement hour(conn,
                     "INSERT INTO hourly_stats (date, hour, key_count, mouse_clicks, scroll_count) "
                     "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(date, hour) DO UPDATE SET "
                     "key_count = key_count + excluded.key_count, "
                     "mouse_clicks = mouse_clicks + excluded.mouse_clicks, "
                     "scroll_count = scroll_count + excluded.scroll_count");
      if (!hour.ok()) return Error{count_write_error(conn)};
      for (const auto& [h, d] : delta.hourly) {
        hour.bind(1, date)
            .bind(2, static_cast<int64_t>(h))
            .bind(3, static_cast<int64_t>(d.key_count))
            .bind(4, static_cast<int64_t>(d.mouse_clicks))
            .bind(5, static_cast<int64_t>(d.scroll_count));
        if (hour.step() != SQLITE_DONE) return Error{count_write_error(conn)};
        hour.reset();
      }
    }
    if (!delta.keys.empty()) {
      Statement key(conn,
                    "INSERT INTO key_stats (date, key_code, key_label, count) VALUES (?1, ?2, ?3, ?4) "
                    "ON CONFLICT(date, key_code) DO UPDATE SET "
                    "count = count + excluded.count, key_label = excluded.key_label");
      if (!key.ok()) return Error{count_write_error(conn)};
      for (const auto& [code, d] : delta.keys) {
        key.bind(1, date).bind(2, code).bind(3, d.key_label).bind(4, static_cast<int64_t>(d.count));
        if (key.step() != SQLITE_DONE) return Error{count_write_error(conn)};
        key.reset();
      }
    }
    if (!delta.programs.empty()) {
      Statement program(conn,
                        "INSERT INTO program_stats (date, program, key_count, click_count) VALUES (?1, ?2, ?3, ?4) "
                        "ON CONFLICT(date, program) DO UPDATE SET "
                        "key_count = key_count + excluded.key_count, click_count = click_count + excluded.click_count");
      if (!program.ok()) return Error{count_write_error(conn)};
      for (const auto& [name, d] : delta.programs) {
        program.bind(1, date)
            .bind(2, name)
            .bind(3, static_cast<int64_t>(d.key_count))
            .bind(4, static_cast<int64_t>(d.click_count));
        if (program.step() != SQLITE_DONE) return Error{count_write_error(conn)};
        program.reset();
      }
    }
    if (!tx.commit()) return Error{count_write_error(conn)};
    return {};
  });
}

// ---- today, reset -------------------------------------------------------------

Result<DailyStats> Database::get_today_stats() {
  std::string today = clock_->today();
  return with_lock([&](sqlite3* conn) { return query_daily_stats(conn, today); });
}

Status Database::reset_today_stats() {
  std::string today = clock_->today();
  return with_lock([&](sqlite3* conn) -> Status {
    Transaction tx(conn);
    if (!tx.began()) return Error{sqlite_error(conn)};
    for (const char* sql : {"DELETE FROM daily_stats WHERE date = ?1",
                            "DELETE FROM hourly_stats WHERE date = ?1",
                            "DELETE FROM key_stats WHERE date = ?1",
                            "DELETE FROM program_stats WHERE date = ?1"}) {
      Statement q(conn, sql);
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, today);
      if (q.step() != SQLITE_DONE) return Error{sqlite_error(conn)};
    }
    if (!tx.commit()) return Error{sqlite_error(conn)};
    return {};
  });
}

// ---- snapshot -----------------------------------------------------------------

Result<DashboardSnapshot> Database::get_dashboard_snapshot(uint32_t current_kpm) {
  const LocalTime now = clock_->local_now();
  const std::string today = format_date(now);
  const CivilDate today_civil = *parse_date(today);

  // SQLite orders text and blobs above every number: a maximum or a range
  // over a column that holds one (a file another program wrote) would pick it,
  // so the aggregates and comparisons here take numbers of the column's type only.
  return with_lock([&](sqlite3* conn) -> Result<DashboardSnapshot> {
    DashboardSnapshot s;

    auto today_row = query_daily_stats(conn, today);
    if (!today_row) return Error{today_row.error()};
    s.today = std::move(today_row).value();

    {
      Statement q(conn,
                  "SELECT COALESCE(SUM(key_count), 0), "
                  "COALESCE(SUM(left_clicks + right_clicks + middle_clicks), 0), "
                  "COALESCE(SUM(scroll_count), 0), COALESCE(SUM(mouse_distance_px), 0.0), "
                  "COALESCE(SUM(active_seconds), 0), "
                  "COALESCE(MAX(CASE WHEN typeof(peak_kpm) IN ('integer', 'real') THEN peak_kpm END), 0), COUNT(*) "
                  "FROM daily_stats");
      if (!q.ok() || q.step() != SQLITE_ROW) return Error{sqlite_error(conn)};
      s.lifetime.total_keys = q.count(0);
      s.lifetime.total_clicks = q.count(1);
      s.lifetime.total_scrolls = q.count(2);
      s.lifetime.total_distance_m = px_to_metres(q.real(3));
      s.lifetime.total_active_seconds = q.count(4);
      s.lifetime.best_peak_kpm = static_cast<uint32_t>(std::min<int64_t>(q.count(5), UINT32_MAX));
      s.lifetime.total_days = q.count(6);
    }

    {
      std::map<int64_t, HourlyPoint> by_hour;
      Statement q(conn,
                  "SELECT hour, key_count, mouse_clicks, scroll_count FROM hourly_stats WHERE date = ?1");
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, today);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        if (sqlite3_column_type(q.get(), 0) != SQLITE_INTEGER) continue;
        int64_t h = sqlite3_column_int64(q.get(), 0);
        by_hour[h] = HourlyPoint{0, {}, static_cast<uint64_t>(q.count(1)),
                                 static_cast<uint64_t>(q.count(2)), static_cast<uint64_t>(q.count(3))};
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
      s.hourly.reserve(24);
      for (uint32_t h = 0; h < 24; ++h) {
        HourlyPoint p = by_hour.count(h) ? by_hour[h] : HourlyPoint{};
        p.hour = h;
        p.label = hour_label(h);
        s.hourly.push_back(std::move(p));
      }
    }

    {
      const std::string start = today_civil.plus_days(-13).format();
      std::map<std::string, DailyStats> by_date;
      Statement q(conn, (std::string("SELECT ") + kDailyColumns +
                         " FROM daily_stats WHERE date >= ?1 ORDER BY date ASC").c_str());
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, start);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        if (auto row = read_daily(q)) by_date[row->date] = *row;
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
      for (int offset = 13; offset >= 0; --offset) {
        std::string date = today_civil.plus_days(-offset).format();
        auto it = by_date.find(date);
        s.recent_days.push_back(it != by_date.end() ? it->second : DailyStats{date});
      }
    }

    {
      const std::string start = today_civil.plus_days(-83).format();
      std::map<std::string, uint64_t> totals;
      Statement q(conn,
                  "SELECT date, key_count + left_clicks + right_clicks + middle_clicks + scroll_count "
                  "FROM daily_stats WHERE date >= ?1");
      if (!q.ok()) return Error{sqlite_error(conn)};
      q.bind(1, start);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        if (auto date = q.text(0)) totals[*date] = q.count(1);
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
      s.heatmap.reserve(84);
      for (int offset = 83; offset >= 0; --offset) {
        std::string date = today_civil.plus_days(-offset).format();
        auto it = totals.find(date);
        uint64_t total = it != totals.end() ? it->second : 0;
        s.heatmap.push_back(HeatmapDay{date, total, heat_level(total)});
      }
    }

    {
      Statement q(conn,
                  "SELECT key_code, MAX(CASE WHEN typeof(key_label) = 'text' THEN key_label END), SUM(count) AS total "
                  "FROM key_stats "
                  "GROUP BY key_code ORDER BY total DESC");
      if (!q.ok()) return Error{sqlite_error(conn)};
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        auto code = q.text(0);
        auto label = q.text(1);
        if (!code || !label) continue;
        s.all_keys.push_back(KeyStat{*code, *label, static_cast<uint64_t>(q.count(2))});
      }
      if (rc != SQLITE_DONE) return Error{sqlite_error(conn)};
      s.top_keys.assign(s.all_keys.begin(),
                        s.all_keys.begin() + std::min<size_t>(12, s.all_keys.size()));
    }

    auto streak = compute_streak_days(conn, today);
    if (!streak) return Error{streak.error()};
    s.streak_days = streak.value();

    AchievementInputs in;
    in.today_active_seconds = s.today.active_seconds;
    in.lifetime = s.lifetime;
    in.streak_days = s.streak_days;
    in.night_total = scalar_or_zero(
        conn,
        "SELECT SUM(key_count + mouse_clicks) FROM hourly_stats "
        "WHERE typeof(hour) = 'integer' AND (hour = 23 OR hour BETWEEN 0 AND 4)");
    in.best_day = scalar_or_zero(
        conn, "SELECT MAX(CASE WHEN typeof(key_count) IN ('integer', 'real') THEN key_count END) FROM daily_stats");
    auto achievements = evaluate_achievements(conn, in, format_date_hm(now));
    if (!achievements) return Error{achievements.error()};
    s.achievements = std::move(achievements).value();
    for (const auto& a : s.achievements) {
      if (a.unlocked) s.achievement_points += a.points;
    }

    auto settings = read_settings_locked(conn);
    if (!settings) return Error{settings.error()};
    s.settings = std::move(settings).value();

    uint64_t experience = s.lifetime.total_keys + s.lifetime.total_clicks +
                          s.lifetime.total_scrolls / 2 + 10 * s.achievement_points;
    LevelInfo level = compute_level(experience);
    s.level = level.level;
    s.exp_current = level.exp_current;
    s.exp_next = level.exp_next;
    s.current_kpm = current_kpm;
    return s;
  });
}

Result<std::string> Database::export_all_json() {
  auto snapshot = get_dashboard_snapshot(0);
  if (!snapshot) return Error{snapshot.error()};
  Json doc = to_json(snapshot.value());
  // Credentials stay on this machine: a backup file carries none, and a
  // restore keeps the keys the user already has.
  for (const char* key : kCredentialKeys) doc["settings"].erase(key);
  // The snapshot shows summaries (14 days, today's hours, all-time keys); a
  // restore needs every row behind them.
  auto rows = read_stats_rows(*this);
  if (!rows) return Error{rows.error()};
  doc[kStatsTablesKey] = stats_rows_to_json(rows.value());
  return doc.dump(2);
}

}  // namespace kittora
