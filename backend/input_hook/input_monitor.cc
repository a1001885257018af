#include "input_hook/input_monitor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "db/database.h"
#include "input_hook/handlers.h"
#include "input_hook/key_table.h"
#include "models/live_events.h"

namespace kittora {
namespace {

constexpr auto kMoveEmitInterval = std::chrono::milliseconds(24);
constexpr double kMaxMoveStepPx = 1500.0;

// Runs one event's bookkeeping under the counters lock. A poisoned lock skips
// the event; a failure inside marks the counters broken instead of unwinding
// into the platform's callback.
template <typename Fn>
bool with_counters(SharedCounters& shared, Fn&& fn) {
  std::lock_guard<std::mutex> guard(shared.mu);
  if (shared.poisoned) return false;
  try {
    fn(shared.counters);
    return true;
  } catch (...) {
    shared.poisoned = true;
    return false;
  }
}

template <typename Payload>
void emit_json(EventSink& sink, std::string_view event, const Payload& payload) {
  try {
    sink.emit(event, serialize(payload));
  } catch (...) {
    // Delivery failures never reach the input path.
  }
}

uint32_t hour_of(const LocalTime& t) { return static_cast<uint32_t>(t.hour); }

std::atomic<InputMonitor*> g_monitor{nullptr};
// Primary screen size, kept by the platform input layer.
std::atomic<int32_t> g_screen_w{1}, g_screen_h{1};

}  // namespace

const char* mood_for(uint32_t kpm, int64_t idle_seconds) {
  if (kpm > 139) return "hyper";
  if (kpm > 59) return "focused";
  if (idle_seconds > 179) return "sleepy";
  if (idle_seconds < 6) return "happy";
  return "chill";
}

InputMonitor::InputMonitor(std::shared_ptr<const Clock> clock, std::shared_ptr<Database> db,
                           std::shared_ptr<SharedCounters> counters, EventSink& sink)
    : clock_(std::move(clock)),
      db_(std::move(db)),
      counters_(std::move(counters)),
      sink_(sink),
      started_(clock_->monotonic()) {}

void InputMonitor::key_down(uint32_t vk) {
  KeyInfo key = describe_key(vk);
  const uint32_t hour = hour_of(clock_->local_now());
  LiveInputEvent ev;
  const bool counted = with_counters(*counters_, [&](RuntimeCounters& c) {
    c.ensure_same_day(*clock_);
    c.mark_active(clock_->unix_seconds());
    const Clock::Mono now = clock_->monotonic();
    c.last_input = now;
    c.key_times.push_back(now);
    const uint32_t kpm = c.prune_and_kpm(now);
    c.apply_peak(kpm);
    ++c.today_keys;
    ++c.pending.key_count;
    ++c.pending.hourly[hour].key_count;
    auto [it, inserted] = c.pending.keys.try_emplace(key.key_code, KeyDelta{key.label, 0});
    ++it->second.count;
    c.count_for_program(true);
    ev = LiveInputEvent{"key",        key.key_code,  key.label,      key.hand,
                        key.zone,     kpm,           c.today_keys,   c.today_clicks,
                        c.today_scrolls, px_to_metres(c.today_distance_px), clock_->unix_ms()};
  });
  if (!counted) return;
  emit_json(sink_, "input-activity", ev);
  if (const char* web = vk_to_web_code(vk)) {
    emit_json(sink_, "cat-raw-input", CatRawInputEvent{"keyDown", web});
  }
}

void InputMonitor::key_up(uint32_t vk) {
  if (const char* web = vk_to_web_code(vk)) {
    emit_json(sink_, "cat-raw-input", CatRawInputEvent{"keyUp", web});
  }
}

void InputMonitor::mouse_move(int32_t x, int32_t y) {
  bool emit = false;
  with_counters(*counters_, [&](RuntimeCounters& c) {
    if (c.last_pos) {
      const double dx = static_cast<double>(static_cast<int64_t>(x) - c.last_pos->first);
      const double dy = static_cast<double>(static_cast<int64_t>(y) - c.last_pos->second);
      const double d = std::sqrt(dx * dx + dy * dy);
      // A jump of 1500 px or more (monitor switch, remote desktop, warp) is not travel.
      if (d > 0.0 && d < kMaxMoveStepPx) {
        c.today_distance_px += d;
        c.pending.mouse_distance_px += d;
      }
    }
    c.last_pos = std::make_pair(x, y);
    const Clock::Mono now = clock_->monotonic();
    c.last_input = now;
    if (now - c.last_move_emit >= kMoveEmitInterval) {
      c.last_move_emit = now;
      emit = true;
    }
  });
  if (!emit) return;
  int32_t sw = g_screen_w.load(), sh = g_screen_h.load();
  const double w = sw < 2 ? 1 : sw;
  const double h = sh < 2 ? 1 : sh;
  const double nx = std::clamp(x / w, 0.0, 1.0);
  const double ny = std::clamp(y / h, 0.0, 1.0);
  emit_json(sink_, "mouse-pos", MousePosEvent{nx, ny});
  CatRawInputEvent raw{"mouseMoved"};
  raw.nx = nx;
  raw.ny = ny;
  emit_json(sink_, "cat-raw-input", raw);
}

void InputMonitor::mouse_action(std::string_view action, int32_t delta) {
  const uint32_t hour = hour_of(clock_->local_now());
  LiveInputEvent ev;
  const bool counted = with_counters(*counters_, [&](RuntimeCounters& c) {
    c.ensure_same_day(*clock_);
    c.mark_active(clock_->unix_seconds());
    const Clock::Mono now = clock_->monotonic();
    c.last_input = now;
    const uint32_t kpm = c.prune_and_kpm(now);
    HourDelta& h = c.pending.hourly[hour];
    const char* label;
    if (action == "left_click") {
      ++c.pending.left_clicks, ++c.today_clicks, ++h.mouse_clicks;
      c.count_for_program(false);
      label = "左键";
    } else if (action == "right_click") {
      ++c.pending.right_clicks, ++c.today_clicks, ++h.mouse_clicks;
      c.count_for_program(false);
      label = "右键";
    } else if (action == "middle_click") {
      ++c.pending.middle_clicks, ++c.today_clicks, ++h.mouse_clicks;
      c.count_for_program(false);
      label = "中键";
    } else {
      // One wheel message counts once whatever its delta.
      ++c.pending.scroll_count, ++c.today_scrolls, ++h.scroll_count;
      label = "滚轮";
    }
    std::string upper(action);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    ev = LiveInputEvent{std::string(action), std::move(upper), label,          "mouse",
                        3,                   kpm,              c.today_keys,   c.today_clicks,
                        c.today_scrolls,     px_to_metres(c.today_distance_px), clock_->unix_ms()};
  });
  if (!counted) return;
  emit_json(sink_, "input-activity", ev);
  CatRawInputEvent raw;
  if (action == "left_click" || action == "right_click" || action == "middle_click") {
    raw.kind = "mouseDown";
    raw.button = action == "left_click" ? "Left" : action == "right_click" ? "Right" : "Middle";
  } else {
    raw.kind = "mouseWheel";
    raw.delta = delta < 0 ? -1 : 1;
  }
  emit_json(sink_, "cat-raw-input", raw);
}

void InputMonitor::mouse_up(std::string_view button) {
  CatRawInputEvent raw{"mouseUp"};
  raw.button = std::string(button);
  emit_json(sink_, "cat-raw-input", raw);
}

void InputMonitor::focus_changed(std::string_view program) {
  with_counters(*counters_, [&](RuntimeCounters& c) { c.set_front_program(std::string(program)); });
}

void InputMonitor::set_program_policy(ProgramPolicy policy) {
  with_counters(*counters_, [&](RuntimeCounters& c) { c.set_program_policy(std::move(policy)); });
}

void InputMonitor::tick(uint64_t tick_index) {
  StatsTickPayload payload;
  std::vector<DatedDelta> taken;
  std::unique_lock<FlushLock> flushing(counters_->flush_mu);
  const bool ran = with_counters(*counters_, [&](RuntimeCounters& c) {
    c.ensure_same_day(*clock_);
    const Clock::Mono now = clock_->monotonic();
    const uint32_t kpm = c.prune_and_kpm(now);
    c.apply_peak(kpm);
    const int64_t idle = clock_->unix_seconds() - c.last_active_second;
    const auto idle_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - c.last_input.value_or(started_));
    payload = StatsTickPayload{kpm,
                               c.today_keys,
                               c.today_clicks,
                               c.today_scrolls,
                               px_to_metres(c.today_distance_px),
                               c.today_active_seconds,
                               c.peak_kpm,
                               mood_for(kpm, idle),
                               static_cast<uint64_t>(std::max<int64_t>(0, idle_ms.count()))};
    if (!counters_->write_error.empty()) payload.write_error = counters_->write_error;
    // A closed day is written on the next tick, today's increments every other one.
    taken = c.take_unwritten(tick_index % 2 == 1);
  });
  if (!ran) return;
  if (!taken.empty()) {
    Status written = write_batches(*counters_, *db_, std::move(taken));
    payload.write_error = written ? std::nullopt : std::optional<std::string>(written.error());
  }
  flushing.unlock();
  emit_json(sink_, "stats-tick", payload);
}

void start_input_monitor(std::shared_ptr<InputMonitor> monitor) {
  // Leaked on purpose: the handlers may be called until the process ends.
  auto* keep = new std::shared_ptr<InputMonitor>(monitor);
  InputMonitor* expected = nullptr;
  if (!g_monitor.compare_exchange_strong(expected, keep->get())) {
    delete keep;
  }
  std::thread([monitor] {
    for (uint64_t tick = 0;; ++tick) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      monitor->tick(tick);
    }
  }).detach();
}

InputMonitor* current_input_monitor() { return g_monitor.load(std::memory_order_acquire); }

// ---- free handlers called by the platform hooks -----------------------------

void handle_key_down(uint32_t vk) {
  if (auto* m = current_input_monitor()) m->key_down(vk);
}
void handle_key_up(uint32_t vk) {
  if (auto* m = current_input_monitor()) m->key_up(vk);
}
void handle_mouse_move(int32_t x, int32_t y) {
  if (auto* m = current_input_monitor()) m->mouse_move(x, y);
}
void handle_mouse_action(std::string_view action, int32_t delta) {
  if (auto* m = current_input_monitor()) m->mouse_action(action, delta);
}
void handle_mouse_up(std::string_view button) {
  if (auto* m = current_input_monitor()) m->mouse_up(button);
}

void handle_focus_change(std::string_view program) {
  if (auto* m = current_input_monitor()) m->focus_changed(program);
}

namespace {
std::atomic<bool> g_focus_source{false};
}  // namespace

void set_focus_source_running(bool running) { g_focus_source.store(running); }
bool focus_source_running() { return g_focus_source.load(); }

void set_primary_screen_size(int32_t width, int32_t height) {
  g_screen_w.store(width);
  g_screen_h.store(height);
}

}  // namespace kittora
