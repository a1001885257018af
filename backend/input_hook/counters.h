#pragma once
// Today's live input figures and the increments not yet written. Always used
// under SharedCounters::mu (the counters lock), which is never held across a
// database write: increments are taken under it and written after it is let go.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "db/pending_delta.h"

namespace kittora {

class Database;

// Increments counted on one local date.
struct DatedDelta {
  std::string date;
  PendingDelta delta;
};

// What waits in memory while the store cannot be written stays small. One
// date's increments are a few counters, at most 24 hourly entries and one
// entry per distinct key code; the hooks deliver virtual-key codes below 256,
// so a day of heavy typing (a hundred thousand keys) makes the 64-bit counts
// bigger, never the maps: about 32 KB per date. Dates pile up only while the
// store stays broken across midnights: past this many closed dates the oldest
// is merged into the next one (its counts are then written a day late, but
// every total, per-key and per-hour count is kept), about 1 MB at most.
inline constexpr size_t kMaxHeldDays = 31;

// What a reset of today cleared, to be added back when the store refuses to
// clear today's row.
struct ClearedToday {
  std::string date;
  std::deque<Clock::Mono> key_times;
  PendingDelta pending;
  uint64_t keys = 0;
  uint64_t clicks = 0;
  uint64_t scrolls = 0;
  double distance_px = 0.0;
  uint64_t active_seconds = 0;
  uint32_t peak_kpm = 0;
};

// Whether per-program counts are kept and which programs never are. Names
// compare case-insensitively; `excluded` holds them lower-cased.
struct ProgramPolicy {
  bool enabled = false;
  std::vector<std::string> excluded;
  static ProgramPolicy from(bool enabled, const std::vector<std::string>& excluded);
  bool counts(const std::string& program) const;
};

struct RuntimeCounters {
  std::string date;
  // The program in front as the platform names it (empty: none known), the
  // policy, and the name its keys and clicks count under (empty: they count
  // for no program). Changed on focus or policy changes only, so a key adds
  // to one counter and looks nothing up.
  std::string front_program;
  ProgramPolicy program_policy;
  std::string counted_program;
  std::deque<Clock::Mono> key_times;
  Clock::Mono last_move_emit{};
  PendingDelta pending;
  // Increments of dates already closed and not yet taken for writing (or
  // taken and not written), oldest first, one entry per date, at most
  // kMaxHeldDays.
  std::vector<DatedDelta> closed_days;
  uint64_t today_keys = 0;
  uint64_t today_clicks = 0;
  uint64_t today_scrolls = 0;
  double today_distance_px = 0.0;
  uint64_t today_active_seconds = 0;
  int64_t last_active_second = 0;
  // The last key, button, wheel step or pointer move; none yet before the first.
  std::optional<Clock::Mono> last_input;
  std::optional<std::pair<int32_t, int32_t>> last_pos;
  uint32_t peak_kpm = 0;

  // Built from today's stored row; zeros for today if that read fails.
  static RuntimeCounters from_today(Database& db, const Clock& clock);
  // On a new local date: sets the pending increments aside under the old date
  // (the next flush writes them) and starts today's figures at zero.
  void ensure_same_day(const Clock& clock);
  // Takes everything waiting to be written, oldest first: the closed days'
  // increments and, with `with_today`, today's pending ones.
  std::vector<DatedDelta> take_unwritten(bool with_today);
  // Puts back batches taken by take_unwritten that could not be written,
  // ahead of what was counted since: a batch of the current date joins
  // `pending`, one of another date that date's closed entry.
  void keep_unwritten(std::vector<DatedDelta> batches);
  // The platform says which program is now in front.
  void set_front_program(std::string program);
  void set_program_policy(ProgramPolicy policy);
  // Adds one key or click to the program in front, when it is counted.
  void count_for_program(bool key) {
    if (counted_program.empty()) return;
    ProgramDelta& p = pending.program(counted_program);
    ++(key ? p.key_count : p.click_count);
  }
  // Drops key-downs older than exactly 15 s; returns 4 x the ones left.
  uint32_t prune_and_kpm(Clock::Mono now);
  uint32_t current_kpm(const Clock& clock) { return prune_and_kpm(clock.monotonic()); }
  // Raises today's peak (and the pending one) when kpm beats it.
  void apply_peak(uint32_t kpm);
  // Counts one active second per distinct Unix second with a key or button.
  void mark_active(int64_t unix_second);
  // Clears today's figures, the kpm window and today's pending increments
  // without writing them (closed days are still written); returns what it
  // cleared.
  ClearedToday reset_today(const Clock& clock);
  // Adds back what reset_today cleared, to what was counted since.
  void undo_reset(ClearedToday cleared);

 private:
  // Adds a closed date's increments in date order, merging the oldest dates
  // past kMaxHeldDays.
  void hold_closed(DatedDelta batch);
};

// A lock whose holder may be waited for a bounded time (flush_mu).
// FlushLock would do, but its timed wait goes through
// pthread_mutex_clocklock, which ThreadSanitizer does not see: every unlock
// after one then reads as a fault.
class FlushLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mu_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> guard(mu_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    std::unique_lock<std::mutex> guard(mu_);
    if (!free_.wait_for(guard, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mu_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable free_;
  bool held_ = false;
};

// The counters behind their lock. `poisoned` is set when a holder failed
// inside the lock; every later user then skips its work or reports it.
struct SharedCounters {
  // Held by whoever hands increments to the database, from taking them (under
  // `mu`) until they are written or put back, and by a reset of today's
  // stored row. Never taken on the input path, always before `mu`: batches
  // reach the store in the order they were counted, and a holder knows that
  // everything taken before it is written or back in `counters`. A background
  // writer may hold it through a long wait for the store's lock; the main
  // loop waits for it at most kMainLoopLockWait.
  FlushLock flush_mu;
  std::mutex mu;
  bool poisoned = false;
  RuntimeCounters counters;
  // Why the last write of counts failed (a Chinese sentence and the store's
  // text); empty while writes succeed. The counts it could not write are held
  // in `counters` until one does.
  std::string write_error;
};

// Writes taken batches in the order counted through `db`, stopping at the
// first that fails: that one and the ones after it go back into the counters
// (written by the next flush that succeeds) and `write_error` says why; a
// success clears it. Called with flush_mu held and mu not held. Returns the
// failure; nothing to write is a success that changes nothing.
Status write_batches(SharedCounters& shared, Database& db, std::vector<DatedDelta> batches);

// Writes everything counted and not yet stored (closed days and today) under
// flush_mu, as write_batches does. `lock_wait` bounds the wait for flush_mu
// (the main loop's); without it the caller waits as long as the holder takes.
// Returns nothing when flush_mu was not taken in time or the counters are
// poisoned (nothing written), else the write's status.
std::optional<Status> flush_counters(SharedCounters& shared, Database& db,
                              std::optional<std::chrono::milliseconds> lock_wait = std::nullopt);

inline constexpr auto kKpmWindow = std::chrono::seconds(15);

}  // namespace kittora
