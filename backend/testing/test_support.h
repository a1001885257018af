#pragma once
// Shared test fixtures: a temporary folder, a fake clock, a recording event
// sink and a store opened on them.
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/credential_cipher.h"
#include "core/json.h"
#include "core/shell.h"
#include "db/database.h"

namespace kittora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RecordedEvent {
  std::string name;
  Json payload;
};

// A clock whose monotonic reading fails while `fail` is set: a failure inside
// an event's bookkeeping, which is what marks the counters broken.
class FailingClock final : public Clock {
 public:
  explicit FailingClock(std::shared_ptr<const Clock> inner) : inner_(std::move(inner)) {}
  LocalTime local_now() const override { return inner_->local_now(); }
  int64_t unix_ms() const override { return inner_->unix_ms(); }
  Mono monotonic() const override;
  bool fail = false;

 private:
  std::shared_ptr<const Clock> inner_;
};

class RecordingShell final : public Shell {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void apply_pet_window_settings(const AppSettings& settings) override;
  void place_pet_bottom_right() override { ++placements; }
  void resize_pet_window(double w, double h) override { resizes.emplace_back(w, h); }
  void show_dashboard() override { emit("dashboard-visibility", "true"); }

  std::vector<RecordedEvent> events() const;
  std::vector<Json> payloads(const std::string& name) const;
  void clear();

  int placements = 0;
  std::vector<std::pair<double, double>> resizes;
  std::vector<bool> applied_visible;

 private:
  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
};

inline std::shared_ptr<const CredentialCipher> test_cipher() {
  CredentialCipher::Key key{};
  key.fill(7);
  return std::make_shared<CredentialCipher>(key);
}

std::shared_ptr<Database> open_db(const std::filesystem::path& file, std::shared_ptr<FakeClock> clock);

// Breaks the store's lock the way it breaks in use: a holder fails inside it.
void poison_by_failing_holder(Database& db);

// Runs one SQL statement on the store's own connection and returns the first
// column of the first row as text ("" when there is none).
std::string query_text(Database& db, const std::string& sql);

// Another program's connection to `file` holding the write lock (BEGIN
// EXCLUSIVE; in WAL mode readers still read) until release() or the end of
// its life.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::filesystem::path& file);
  ~WriteLockHolder();
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;
  bool held() const { return held_; }
  void release();

 private:
  sqlite3* conn_ = nullptr;
  bool held_ = false;
};

}  // namespace kittora::testing
