#pragma once
// One SQLite connection behind its database lock. Every operation takes the
// lock at its start and holds it until it returns, across a whole
// transaction. The app opens two on the same file: one for the background
// threads, which may wait out another program's lock, and one for the main
// loop, which must not (open_another). Lock order: the counters lock may be
// held while this one is taken, never the other way round.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "db/pending_delta.h"
#include "models/settings.h"
#include "models/snapshot.h"

namespace kittora {

class CredentialCipher;

// Thin RAII owner of a prepared statement, with bound parameters only.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::string& value);
  Statement& bind_null(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  void reset();

  // Column readers with the store's conventions: NULL, unreadable or negative
  // counts read as 0.
  int64_t count(int col) const;
  double real(int col) const;
  std::optional<std::string> text(int col) const;
  bool is_null(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Reads a daily_stats row selected as date, key_count, left_clicks,
// right_clicks, middle_clicks, scroll_count, mouse_distance_px,
// active_seconds, peak_kpm. Nothing when the date is unreadable; counts read
// as Statement::count does.
std::optional<DailyStats> read_daily(const Statement& q);

// A transaction on `conn`, rolled back on scope exit unless committed or
// rolled back. `kImmediate` takes the write lock at the start, so a write
// never fails half-way on a busy file.
class Transaction {
 public:
  enum class Start { kDeferred, kImmediate };
  explicit Transaction(sqlite3* conn, Start start = Start::kDeferred) : conn_(conn) {
    const char* begin = start == Start::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
    began_ = sqlite3_exec(conn_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Transaction() { rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool began() const { return began_; }
  bool commit() {
    done_ = sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return done_;
  }
  void rollback() {
    if (began_ && !done_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    done_ = true;
  }

 private:
  sqlite3* conn_;
  bool began_ = false;
  bool done_ = false;
};

// The longest the main loop waits for a lock another connection or program
// holds: our own background writes hold it for milliseconds, and a window
// that stops for longer looks hung.
inline constexpr std::chrono::milliseconds kMainLoopLockWait{200};

// An operation that gave up waiting for a lock another connection or program
// held; the store's own text follows it.
inline constexpr const char* kDatabaseBusy = "数据库正被其他程序占用，请稍后再试";

// Saving a non-empty credential while no credential key could be had.
inline constexpr const char* kCredentialKeyUnavailable = "无法安全保存凭据：系统密钥不可用，请检查系统钥匙环后重试";

class Database {
 public:
  // Creates missing parent folders, opens (creating) the file, brings its
  // layout to this program's version (db/schema.h) and switches to WAL. A
  // failure is one Chinese sentence naming the file (the OS or SQLite text may
  // follow), and the file is then as it was.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path,
                                                std::shared_ptr<const Clock> clock,
                                                std::shared_ptr<const CredentialCipher> cipher);
  // Another connection to the file this one opened, with the same clock and
  // cipher and no schema work, for a thread that must not wait long: a lock
  // held elsewhere fails after `lock_wait` with kDatabaseBusy.
  Result<std::shared_ptr<Database>> open_another(std::chrono::milliseconds lock_wait) const;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const Clock& clock() const { return *clock_; }

  // Settings record (credentials sealed at rest). Without a cipher the store
  // still works; only a new non-empty credential cannot be saved.
  Result<AppSettings> get_settings();
  Status save_settings(const AppSettings& settings);
  // The snapshot with kpm 0 as indented JSON, credentials left out, with every
  // row of the statistics tables under kStatsTablesKey (db/stats_backup.h).
  Result<std::string> export_all_json();

  // Adds one batch of counts for `date` in one transaction; an empty delta
  // touches nothing. A failure writes nothing and says why in a Chinese
  // sentence (the lock is held elsewhere, the disk is full, the file cannot
  // be written) followed by the store's text.
  Status flush_delta(const std::string& date, const PendingDelta& delta);

  Result<DailyStats> get_today_stats();
  Result<DashboardSnapshot> get_dashboard_snapshot(uint32_t current_kpm);
  Status reset_today_stats();

  // Runs fn(sqlite3* conn) under the database lock and returns its result,
  // which must be a Result<T> or a Status. A poisoned lock fails at once with
  // the poisoned-lock text; an exception escaping fn poisons the lock and
  // becomes an error. Store modules beside this one (db/clipboard_store.cc)
  // build their operations on it.
  template <typename Fn>
  auto with_lock(Fn&& fn) -> decltype(fn(static_cast<sqlite3*>(nullptr)));

 private:
  Database(sqlite3* conn, std::shared_ptr<const Clock> clock,
           std::shared_ptr<const CredentialCipher> cipher);

  // The record as stored: credentials sealed, values that cannot be opened kept.
  Result<std::string> settings_json_for_store(const AppSettings& settings,
                                              const std::optional<std::string>& stored) const;
  AppSettings settings_from_store(const std::string& value) const;
  Result<AppSettings> read_settings_locked(sqlite3* conn) const;

  sqlite3* conn_;
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<const CredentialCipher> cipher_;
};

// The SQLite error text of the connection's last failure, after kDatabaseBusy
// when it was a lock held elsewhere.
std::string sqlite_error(sqlite3* conn);

// Opens `path` with `flags` (SQLite takes the name in UTF-8 on every system),
// extended result codes on and a 5 s wait for a lock another connection or
// process holds for a moment.
Result<sqlite3*> open_sqlite_connection(const std::filesystem::path& path, int flags);

template <typename Fn>
auto Database::with_lock(Fn&& fn) -> decltype(fn(static_cast<sqlite3*>(nullptr))) {
  using R = decltype(fn(static_cast<sqlite3*>(nullptr)));
  if (poisoned_.load()) return R(Error{kPoisonedLock});
  std::lock_guard<std::mutex> guard(mu_);
  if (poisoned_.load()) return R(Error{kPoisonedLock});
  try {
    return fn(conn_);
  } catch (const std::exception& e) {
    poisoned_.store(true);
    return R(Error{e.what()});
  }
}

}  // namespace kittora
