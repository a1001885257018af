#include "input_hook/counters.h"

#include <algorithm>
#include <cctype>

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

namespace {
std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

ProgramPolicy ProgramPolicy::from(bool enabled, const std::vector<std::string>& excluded) {
  ProgramPolicy p;
  p.enabled = enabled;
  for (const std::string& name : excluded) p.excluded.push_back(lower_ascii(name));
  return p;
}

bool ProgramPolicy::counts(const std::string& program) const {
  if (!enabled || program.empty()) return false;
  const std::string name = lower_ascii(program);
  return std::find(excluded.begin(), excluded.end(), name) == excluded.end();
}

void RuntimeCounters::set_front_program(std::string program) {
  front_program = std::move(program);
  counted_program = program_policy.counts(front_program) ? front_program : std::string();
}

void RuntimeCounters::set_program_policy(ProgramPolicy policy) {
  program_policy = std::move(policy);
  counted_program = program_policy.counts(front_program) ? front_program : std::string();
}

void RuntimeCounters::ensure_same_day(const Clock& clock) {
  std::string today = clock.today();
  if (today == date) return;
  if (!pending.empty()) hold_closed({date, pending.take()});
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

void RuntimeCounters::keep_unwritten(std::vector<DatedDelta> batches) {
  for (DatedDelta& batch : batches) {
    if (batch.date == date) {
      pending.add_earlier(batch.delta);
    } else {
      hold_closed(std::move(batch));
    }
  }
}

void RuntimeCounters::hold_closed(DatedDelta batch) {
  // Dates are YYYY-MM-DD: their text order is their calendar order.
  auto at = std::lower_bound(closed_days.begin(), closed_days.end(), batch.date,
                             [](const DatedDelta& held, const std::string& d) { return held.date < d; });
  if (at != closed_days.end() && at->date == batch.date) {
    // The held entry of that date was counted later (it closed after the batch was taken).
    at->delta.add_earlier(batch.delta);
  } else {
    closed_days.insert(at, std::move(batch));
  }
  while (closed_days.size() > kMaxHeldDays) {
    closed_days[1].delta.add_earlier(closed_days[0].delta);
    closed_days.erase(closed_days.begin());
  }
}

Status write_batches(SharedCounters& shared, Database& db, std::vector<DatedDelta> batches) {
  size_t written = 0;
  Status status;
  for (; written < batches.size(); ++written) {
    status = db.flush_delta(batches[written].date, batches[written].delta);
    if (!status) break;
  }
  if (batches.empty()) return status;
  std::lock_guard<std::mutex> guard(shared.mu);
  if (status) {
    shared.write_error.clear();
    return status;
  }
  shared.write_error = status.error();
  // A poisoned lock: the counters may be half changed, and nothing reads them again.
  if (!shared.poisoned) {
    batches.erase(batches.begin(), batches.begin() + static_cast<std::ptrdiff_t>(written));
    shared.counters.keep_unwritten(std::move(batches));
  }
  return status;
}

std::optional<Status> flush_counters(SharedCounters& shared, Database& db,
                              std::optional<std::chrono::milliseconds> lock_wait) {
  std::unique_lock<FlushLock> flushing(shared.flush_mu, std::defer_lock);
  if (!lock_wait) {
    flushing.lock();
  } else if (!flushing.try_lock_for(*lock_wait)) {
    return std::nullopt;
  }
  std::vector<DatedDelta> taken;
  {
    std::lock_guard<std::mutex> guard(shared.mu);
    if (shared.poisoned) return std::nullopt;
    taken = shared.counters.take_unwritten(true);
  }
  return write_batches(shared, db, std::move(taken));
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

ClearedToday RuntimeCounters::reset_today(const Clock& clock) {
  // Increments of a day that ended before the reset are that day's, and kept.
  ensure_same_day(clock);
  ClearedToday cleared{date,         std::move(key_times), pending.take(),       today_keys,
                       today_clicks, today_scrolls,        today_distance_px,    today_active_seconds,
                       peak_kpm};
  key_times.clear();
  today_keys = today_clicks = today_scrolls = 0;
  today_distance_px = 0.0;
  today_active_seconds = 0;
  peak_kpm = 0;
  return cleared;
}

void RuntimeCounters::undo_reset(ClearedToday cleared) {
  if (cleared.date != date) {
    // The day ended meanwhile: what was cleared is that day's increments.
    if (!cleared.pending.empty()) hold_closed({std::move(cleared.date), std::move(cleared.pending)});
    return;
  }
  pending.add_earlier(cleared.pending);
  cleared.key_times.insert(cleared.key_times.end(), key_times.begin(), key_times.end());
  key_times = std::move(cleared.key_times);
  today_keys += cleared.keys;
  today_clicks += cleared.clicks;
  today_scrolls += cleared.scrolls;
  today_distance_px += cleared.distance_px;
  today_active_seconds += cleared.active_seconds;
  peak_kpm = std::max(peak_kpm, cleared.peak_kpm);
}

}  // namespace kittora
