#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "models/settings.h"

namespace kittora::testing {

TempDir::TempDir() {
  // A new folder of a random name; create_directory() is false for one that exists.
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kittora-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made under " + base.string());
}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RecordingShell::emit(std::string_view event, std::string payload_json) {
  std::lock_guard<std::mutex> g(mu_);
  events_.push_back({std::string(event), Json::parse(payload_json)});
}
void RecordingShell::apply_pet_window_settings(const AppSettings& settings) {
  applied_visible.push_back(settings.pet_visible);
}
std::vector<RecordedEvent> RecordingShell::events() const {
  std::lock_guard<std::mutex> g(mu_);
  return events_;
}
std::vector<Json> RecordingShell::payloads(const std::string& name) const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<Json> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e.payload);
  return out;
}
void RecordingShell::clear() {
  std::lock_guard<std::mutex> g(mu_);
  events_.clear();
}

std::shared_ptr<Database> open_db(const std::filesystem::path& file, std::shared_ptr<FakeClock> clock) {
  auto db = Database::open(file, std::move(clock), test_cipher());
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error());
  return db.ok() ? db.value() : nullptr;
}

std::string query_text(Database& db, const std::string& sql) {
  auto r = db.with_lock([&](sqlite3* conn) -> Result<std::string> {
    Statement q(conn, sql.c_str());
    if (!q.ok()) return Error{sqlite_error(conn)};
    if (q.step() != SQLITE_ROW) return std::string();
    const unsigned char* t = sqlite3_column_text(q.get(), 0);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  });
  return r.ok() ? r.value() : "error: " + r.error();
}

WriteLockHolder::WriteLockHolder(const std::filesystem::path& file) {
  Result<sqlite3*> opened = open_sqlite_connection(file, SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
  if (!opened.ok()) return;
  conn_ = opened.value();
  held_ = sqlite3_exec(conn_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  EXPECT_TRUE(held_) << sqlite_error(conn_);
}

WriteLockHolder::~WriteLockHolder() {
  release();
  sqlite3_close_v2(conn_);
}

void WriteLockHolder::release() {
  if (held_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  held_ = false;
}

void poison_by_failing_holder(Database& db) {
  Status failed = db.with_lock([](sqlite3*) -> Status { throw std::runtime_error("a holder failed"); });
  if (failed.ok()) throw std::logic_error("the failing holder did not fail");
}

Clock::Mono FailingClock::monotonic() const {
  if (fail) throw std::runtime_error("clock failed");
  return inner_->monotonic();
}

}  // namespace kittora::testing
