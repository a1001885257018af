#include "input_hook/counters.h"

#include "db/database.h"

namespace kittora {

RuntimeCounters RuntimeCounters::from_today(Database& db, const Clock& clock) {
  RuntimeCounters c;
  c.last_move_emit = clock.monotonic();
  auto today = db.get_today_stats();
  if (!today) {
    c.date = clock.today();
    return c;
  }
  const DailyStats& d = today.value();
  c.date = d.date;
  c.today_keys = d.key_count;
  c.today_clicks = d.left_clicks + d.right_clicks + d.middle_clicks;
  c.today_scrolls = d.scroll_count;
  c.today_distance_px = d.mouse_distance_px;
  c.today_active_seconds = d.active_seconds;
  c.peak_kpm = d.peak_kpm;
  return c;
}

void RuntimeCounters::ensure_same_day(const Clock& clock) {
  std::string today = clock.today();
  if (today == date) return;
  if (!pending.empty()) closed_days.push_back({date, pending.take()});
  date = std::move(today);
  today_keys = today_clicks = today_scrolls = 0;
  today_distance_px = 0.0;
  today_active_seconds = 0;
  peak_kpm = 0;
}

std::vector<DatedDelta> RuntimeCounters::take_unwritten(bool with_today) {
  std::vector<DatedDelta> out = std::move(closed_days);
  closed_days.clear();
  if (with_today && !pending.empty()) out.push_back({date, pending.take()});
  return out;
}

void write_batches(Database& db, const std::vector<DatedDelta>& batches) {
  for (const DatedDelta& batch : batches) (void)db.flush_delta(batch.date, batch.delta);
}

uint32_t RuntimeCounters::prune_and_kpm(Clock::Mono now) {
  while (!key_times.empty() && now - key_times.front() > kKpmWindow) key_times.pop_front();
  return static_cast<uint32_t>(4 * key_times.size());
}

void RuntimeCounters::apply_peak(uint32_t kpm) {
  if (kpm > peak_kpm) {
    peak_kpm = kpm;
    pending.peak_kpm = std::max(pending.peak_kpm, kpm);
  }
}

void RuntimeCounters::mark_active(int64_t unix_second) {
  if (unix_second != last_active_second) {
    last_active_second = unix_second;
    ++today_active_seconds;
    ++pending.active_seconds;
  }
}

void RuntimeCounters::reset_today(const Clock& clock) {
  date = clock.today();
  today_keys = today_clicks = today_scrolls = 0;
  today_distance_px = 0.0;
  today_active_seconds = 0;
  peak_kpm = 0;
  key_times.clear();
  pending = PendingDelta{};
}

}  // namespace kittora
