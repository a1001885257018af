#pragma once
// The one SQLite connection of the process behind the database lock. Every
// operation takes the lock at its start and holds it until it returns, across
// a whole transaction. Lock order: the counters lock may be held while this
// one is taken, never the other way round.
#include <sqlite3.h>

#include <atomic>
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

// Saving a non-empty credential while no credential key could be had.
inline constexpr const char* kCredentialKeyUnavailable = "无法安全保存凭据：系统密钥不可用，请检查系统钥匙环后重试";

class Database {
 public:
  // Creates missing parent folders, opens (creating) the file, switches to WAL
  // and creates any missing table. Errors are the OS or SQLite text.
  static Result<std::shared_ptr<Database>> open(const std::filesystem::path& path,
                                                std::shared_ptr<const Clock> clock,
                                                std::shared_ptr<const CredentialCipher> cipher);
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
  // touches nothing.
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

// The SQLite error text of the connection's last failure.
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
