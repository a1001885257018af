#pragma once
// Turns raw input callbacks into today's counts and the live events, and runs
// the one-second statistics tick. The platform hooks reach the process-wide
// monitor through the free handlers of input_hook/handlers.h.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "core/shell.h"
#include "input_hook/counters.h"

namespace kittora {

class Database;

class InputMonitor {
 public:
  InputMonitor(std::shared_ptr<const Clock> clock, std::shared_ptr<Database> db,
               std::shared_ptr<SharedCounters> counters, EventSink& sink);

  // Thread: hook thread. Bounded in-memory work under the counters lock;
  // events are emitted after it is released. Never throws.
  void key_down(uint32_t vk);
  void key_up(uint32_t vk);
  void mouse_move(int32_t x, int32_t y);
  void mouse_action(std::string_view action, int32_t delta);
  void mouse_up(std::string_view button);

  // Thread: hook thread (the platform's focus source). The program now in
  // front, by the name the platform gives it; empty when none is known.
  void focus_changed(std::string_view program);
  // Any thread: whether per-program counts are kept, and for which programs.
  void set_program_policy(ProgramPolicy policy);

  // Thread: tick thread. One tick: day rollover, kpm and mood, the pending
  // flush on every second tick (odd tick_index), and "stats-tick". The flush
  // may wait out the store's busy timeout; what it could not write stays
  // counted for the next one, and the tick carries why (writeError).
  void tick(uint64_t tick_index);

 private:
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<Database> db_;
  std::shared_ptr<SharedCounters> counters_;
  EventSink& sink_;
  Clock::Mono started_;  // idle time counts from here until the first input
};

// Mood from keys per minute and seconds since the last key or button.
const char* mood_for(uint32_t kpm, int64_t idle_seconds);

// Makes the free handlers live (set once; a second call keeps the first
// monitor) and starts the detached tick thread that ticks once per second.
void start_input_monitor(std::shared_ptr<InputMonitor> monitor);
// The process-wide monitor, or nullptr before start_input_monitor.
InputMonitor* current_input_monitor();

}  // namespace kittora
