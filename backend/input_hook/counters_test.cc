#include "input_hook/counters.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "testing/test_support.h"

namespace kittora {
namespace {

using testing::query_text;

// Counts go through the counters as the handlers count them and reach the
// store through write_batches; the store refuses writes while `failing`.
class CountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<FakeClock>();
    clock->set_local({2026, 5, 6, 10, 0, 0});
    db = testing::open_db(dir.path() / "k.db", clock);
    shared.counters = RuntimeCounters::from_today(*db, *clock);
  }
  void press(const std::string& code, uint64_t n = 1) {
    std::lock_guard<std::mutex> guard(shared.mu);
    RuntimeCounters& c = shared.counters;
    c.ensure_same_day(*clock);
    c.today_keys += n;
    c.pending.key_count += n;
    c.pending.hourly[static_cast<uint32_t>(clock->local_now().hour)].key_count += n;
    auto [it, inserted] = c.pending.keys.try_emplace(code, KeyDelta{code, 0});
    it->second.count += n;
  }
  // One flush as the tick makes it: take under the lock, write after it.
  Status flush(bool with_today = true) {
    std::lock_guard<FlushLock> flushing(shared.flush_mu);
    std::vector<DatedDelta> taken;
    {
      std::lock_guard<std::mutex> guard(shared.mu);
      shared.counters.ensure_same_day(*clock);
      taken = shared.counters.take_unwritten(with_today);
    }
    return write_batches(shared, *db, std::move(taken));
  }
  void set_failing(bool failing) { query_text(*db, std::string("PRAGMA query_only = ") + (failing ? "1" : "0")); }
  std::string stored(const std::string& sql) { return query_text(*db, sql); }

  testing::TempDir dir;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Database> db;
  SharedCounters shared;
};

TEST_F(CountersTest, AFailedWriteKeepsItsBatchAndTheNextWriteStoresTheMergedTotal) {
  press("A", 3);
  shared.counters.apply_peak(80);
  set_failing(true);
  Status failed = flush();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(shared.write_error, "数据库文件只能读取，无法写入：attempt to write a readonly database");
  EXPECT_EQ(shared.counters.pending.key_count, 3u);
  EXPECT_EQ(stored("SELECT count(*) FROM daily_stats"), "0");

  // Later counts join the held batch; a second failure keeps both.
  clock->set_local({2026, 5, 6, 11, 0, 0});
  press("A");
  press("B", 2);
  EXPECT_FALSE(flush().ok());

  set_failing(false);
  ASSERT_TRUE(flush().ok());
  EXPECT_EQ(shared.write_error, "");
  EXPECT_TRUE(shared.counters.pending.empty());
  EXPECT_EQ(stored("SELECT key_count || '/' || peak_kpm FROM daily_stats WHERE date = '2026-05-06'"), "6/80");
  EXPECT_EQ(stored("SELECT group_concat(key_code || '=' || count, ',') FROM (SELECT * FROM key_stats ORDER BY key_code)"),
            "A=4,B=2");
  EXPECT_EQ(stored("SELECT group_concat(hour || '=' || key_count, ',') FROM (SELECT * FROM hourly_stats ORDER BY hour)"),
            "10=3,11=3");
  // Written once: a further flush adds nothing.
  ASSERT_TRUE(flush().ok());
  EXPECT_EQ(stored("SELECT key_count FROM daily_stats"), "6");
}

// flush_counters writes closed days and today in one go, or nothing when the
// flush lock stays held past the wait or the counters are poisoned.
TEST_F(CountersTest, FlushCountersWritesAllOrLeavesTheCountsHeld) {
  struct Case {
    const char* name;
    bool lock_held_elsewhere;
    bool poisoned;
    bool failing;
    bool attempted;  // a status came back
    const char* stored_keys;
  };
  const Case cases[] = {
      {"free lock", false, false, false, true, "4"},
      {"lock held past the wait", true, false, false, false, "0"},
      {"poisoned counters", false, true, false, false, "0"},
      {"store refuses", false, false, true, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : {"daily_stats", "key_stats", "hourly_stats"}) query_text(*db, std::string("DELETE FROM ") + table);
    clock->set_local({2026, 5, 6, 23, 0, 0});
    shared.counters = RuntimeCounters::from_today(*db, *clock);
    shared.poisoned = c.poisoned;
    press("A", 3);
    clock->set_local({2026, 5, 7, 1, 0, 0});
    press("B", 1);  // closes the 6th
    set_failing(c.failing);
    std::unique_lock<FlushLock> elsewhere(shared.flush_mu, std::defer_lock);
    if (c.lock_held_elsewhere) elsewhere.lock();
    const std::optional<Status> written = flush_counters(shared, *db, std::chrono::milliseconds(20));
    if (elsewhere.owns_lock()) elsewhere.unlock();
    set_failing(false);
    EXPECT_EQ(written.has_value(), c.attempted);
    if (written) EXPECT_EQ(written->ok(), !c.failing);
    EXPECT_EQ(stored("SELECT coalesce(sum(key_count), 0) FROM daily_stats"), c.stored_keys);
    // What was not written is still held for the next flush.
    shared.poisoned = false;
    ASSERT_TRUE(flush_counters(shared, *db).value_or(Error{"not run"}).ok());
    EXPECT_EQ(stored("SELECT group_concat(date || '=' || key_count, ',') FROM (SELECT * FROM daily_stats ORDER BY date)"),
              "2026-05-06=3,2026-05-07=1");
  }
}

TEST_F(CountersTest, DaysThatEndWhileWritesFailAreEachStoredUnderTheirOwnDate) {
  set_failing(true);
  press("A", 5);
  EXPECT_FALSE(flush().ok());
  clock->set_local({2026, 5, 7, 9, 0, 0});
  press("B", 2);
  EXPECT_FALSE(flush(/*with_today=*/false).ok());  // the closed day alone, as on an even tick
  EXPECT_FALSE(flush().ok());

  // A batch taken before midnight and put back after it joins its own day.
  clock->set_local({2026, 5, 7, 23, 0, 0});
  press("C", 1);
  std::vector<DatedDelta> taken;
  {
    std::lock_guard<std::mutex> guard(shared.mu);
    taken = shared.counters.take_unwritten(true);
  }
  ASSERT_EQ(taken.size(), 2u);
  clock->set_local({2026, 5, 7, 23, 30, 0});
  press("D", 1);  // after the take, before midnight
  clock->set_local({2026, 5, 8, 0, 0, 1});
  press("C", 4);  // closes the 7th with D in it
  {
    std::lock_guard<FlushLock> flushing(shared.flush_mu);
    EXPECT_FALSE(write_batches(shared, *db, std::move(taken)).ok());
  }
  EXPECT_EQ(shared.counters.closed_days.size(), 2u);

  set_failing(false);
  ASSERT_TRUE(flush().ok());
  EXPECT_EQ(stored("SELECT group_concat(date || '=' || key_count, ',') FROM (SELECT * FROM daily_stats ORDER BY date)"),
            "2026-05-06=5,2026-05-07=4,2026-05-08=4");
  EXPECT_EQ(stored("SELECT group_concat(date || ':' || key_code || '=' || count, ',') FROM "
                   "(SELECT * FROM key_stats ORDER BY date, key_code)"),
            "2026-05-06:A=5,2026-05-07:B=2,2026-05-07:C=1,2026-05-07:D=1,2026-05-08:C=4");
  EXPECT_TRUE(shared.counters.closed_days.empty());
}

TEST_F(CountersTest, DaysHeldBackAreBoundedAndKeepEveryCount) {
  set_failing(true);
  constexpr int kDays = 45;
  for (int day = 0; day < kDays; ++day) {
    // 1 May 2026 onwards, one key on each day (the 6th is the fixture's start).
    const int month = day < 31 ? 5 : 6, dom = day < 31 ? day + 1 : day - 30;
    clock->set_local({2026, month, dom, 12, 0, 0});
    press("A");
    EXPECT_FALSE(flush().ok());
    EXPECT_LE(shared.counters.closed_days.size(), kMaxHeldDays);
  }
  set_failing(false);
  ASSERT_TRUE(flush().ok());
  EXPECT_EQ(stored("SELECT sum(key_count) FROM daily_stats"), std::to_string(kDays));
  EXPECT_EQ(stored("SELECT sum(count) FROM key_stats"), std::to_string(kDays));
  EXPECT_EQ(stored("SELECT count(*) FROM daily_stats"), std::to_string(kMaxHeldDays + 1));
  // The oldest days are merged into the first one kept; the others are as counted.
  EXPECT_EQ(stored("SELECT date || '=' || key_count FROM daily_stats ORDER BY date LIMIT 1"),
            "2026-05-14=" + std::to_string(kDays - kMaxHeldDays));
  EXPECT_EQ(stored("SELECT count(*) FROM daily_stats WHERE key_count = 1"), std::to_string(kMaxHeldDays));
}

TEST_F(CountersTest, AResetTheStoreRefusedIsUndoneAndKeepsWhatWasCountedMeanwhile) {
  press("A", 3);
  ClearedToday cleared;
  {
    std::lock_guard<std::mutex> guard(shared.mu);
    cleared = shared.counters.reset_today(*clock);
    EXPECT_EQ(shared.counters.today_keys, 0u);
  }
  press("B", 2);  // counted while the store was being asked
  {
    std::lock_guard<std::mutex> guard(shared.mu);
    shared.counters.undo_reset(std::move(cleared));
    EXPECT_EQ(shared.counters.today_keys, 5u);
  }
  ASSERT_TRUE(flush().ok());
  EXPECT_EQ(stored("SELECT key_count FROM daily_stats"), "5");
}

}  // namespace
}  // namespace kittora
