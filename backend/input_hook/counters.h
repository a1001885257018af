#pragma once
// Today's live input figures and the increments not yet written. Always used
// under SharedCounters::mu (the counters lock); taken before the database lock.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.h"
#include "db/pending_delta.h"

namespace kittora {

class Database;

struct RuntimeCounters {
  std::string date;
  std::deque<Clock::Mono> key_times;
  Clock::Mono last_move_emit{};
  PendingDelta pending;
  uint64_t today_keys = 0;
  uint64_t today_clicks = 0;
  uint64_t today_scrolls = 0;
  double today_distance_px = 0.0;
  uint64_t today_active_seconds = 0;
  int64_t last_active_second = 0;
  std::optional<std::pair<int32_t, int32_t>> last_pos;
  uint32_t peak_kpm = 0;

  // Built from today's stored row; zeros for today if that read fails.
  static RuntimeCounters from_today(Database& db, const Clock& clock);
  // On a new local date: flushes the pending increments under the old date
  // (result ignored) and starts today's figures at zero.
  void ensure_same_day(Database& db, const Clock& clock);
  // Drops key-downs older than exactly 15 s; returns 4 x the ones left.
  uint32_t prune_and_kpm(Clock::Mono now);
  uint32_t current_kpm(const Clock& clock) { return prune_and_kpm(clock.monotonic()); }
  // Raises today's peak (and the pending one) when kpm beats it.
  void apply_peak(uint32_t kpm);
  // Counts one active second per distinct Unix second with a key or button.
  void mark_active(int64_t unix_second);
  // Clears today's figures, the kpm window and the pending increments
  // without writing them.
  void reset_today(const Clock& clock);
};

// The counters behind their lock. `poisoned` is set when a holder failed
// inside the lock; every later user then skips its work or reports it.
struct SharedCounters {
  std::mutex mu;
  bool poisoned = false;
  RuntimeCounters counters;
};

inline constexpr auto kKpmWindow = std::chrono::seconds(15);

}  // namespace kittora
