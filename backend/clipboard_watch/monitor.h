#pragma once
// The clipboard monitor loop: polls the source, records foreign changes in the
// history and announces them with clipboard-updated.
#include <chrono>

#include "clipboard_watch/clipboard_source.h"
#include "clipboard_watch/monitor_control.h"

namespace kittora {

class Database;
class EventSink;

inline constexpr std::chrono::milliseconds kClipboardPollPeriod{650};

// What one poll did; tests and benchmarks look at it.
enum class PollOutcome {
  kUnchanged,  // same sequence number
  kPaused,     // change consumed while paused
  kOwnWrite,   // our own copy-back
  kIgnored,    // made in a program not to record, or a text matching a rule
  kNothing,    // nothing usable on the clipboard
  kStored,     // upserted, clipboard-updated emitted
  kStoreFailed,
};

// One poll without the wait. Thread: the clipboard monitor thread.
PollOutcome poll_clipboard_once(ClipboardSource& source, ClipboardMonitorControl& control,
                                Database& db, EventSink& events);

// Forever: wait 650 ms, poll. Starts by taking the source's current sequence
// number as already seen. Thread: the clipboard monitor thread.
[[noreturn]] void run_clipboard_monitor(ClipboardSource& source, ClipboardMonitorControl& control,
                                        Database& db, EventSink& events);

}  // namespace kittora
