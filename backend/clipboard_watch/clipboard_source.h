#pragma once
// The system clipboard as the monitor sees it. One implementation per
// platform (X11 on Linux, Win32 on Windows); a fake for tests. Thread: the clipboard monitor thread
// owns an instance and is the only one to call it.
#include <chrono>
#include <cstdint>
#include <optional>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/ignore_rules.h"

namespace kittora {

// Who made the clipboard change last counted: another program, or this one
// copying a history item back (which must never be recorded).
enum class Ownership { kForeign, kOwn };

class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  // A number that changes with every change of the clipboard's content.
  virtual uint32_t sequence_number() = 0;
  // Who made the change that sequence_number() last counted.
  virtual Ownership last_change_owner() = 0;
  // The current content in the best format on offer: text first, else a
  // picture. Nothing when the clipboard is empty, refuses, times out or offers
  // no usable format.
  virtual std::optional<ClipboardData> read() = 0;
  // The program in front when the change that sequence_number() last counted
  // was made; empty where the platform cannot tell.
  virtual FrontProgram front_program() { return {}; }
  // Waits about `period`, doing whatever the platform must meanwhile (X11:
  // counting owner changes; Win32: nothing, the system counts).
  virtual void wait(std::chrono::milliseconds period) = 0;
};

}  // namespace kittora
