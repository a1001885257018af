#pragma once
// Today's live input figures and the increments not yet written. Always used
// under SharedCounters::mu (the counters lock), which is never held across a
// database write: increments are taken under it and written after it is let go.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "db/pending_delta.h"

namespace kittora {

class Database;

// Increments counted on one local date.
struct DatedDelta {
  std::string date;
  PendingDelta delta;
};

struct RuntimeCounters {
  std::string date;
  std::deque<Clock::Mono> key_times;
  Clock::Mono last_move_emit{};
  PendingDelta pending;
  // Increments of dates already closed and not yet taken for writing, oldest first.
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
  // Drops key-downs older than exactly 15 s; returns 4 x the ones left.
  uint32_t prune_and_kpm(Clock::Mono now);
  uint32_t current_kpm(const Clock& clock) { return prune_and_kpm(clock.monotonic()); }
  // Raises today's peak (and the pending one) when kpm beats it.
  void apply_peak(uint32_t kpm);
  // Counts one active second per distinct Unix second with a key or button.
  void mark_active(int64_t unix_second);
  // Clears today's figures, the kpm window and today's pending increments
  // without writing them (closed days are still written).
  void reset_today(const Clock& clock);
};

// The counters behind their lock. `poisoned` is set when a holder failed
// inside the lock; every later user then skips its work or reports it.
struct SharedCounters {
  // Held by whoever hands increments to the database, from taking them (under
  // `mu`) until they are written, and by a reset of today's stored row. Never
  // taken on the input path, always before `mu`: batches reach the store in
  // the order they were counted, and a holder knows that everything taken
  // before it is already written.
  std::mutex flush_mu;
  std::mutex mu;
  bool poisoned = false;
  RuntimeCounters counters;
};

// Writes taken batches in order; a failed batch is lost and the next ones go
// on. Called with flush_mu held and mu not held.
void write_batches(Database& db, const std::vector<DatedDelta>& batches);

inline constexpr auto kKpmWindow = std::chrono::seconds(15);

}  // namespace kittora
