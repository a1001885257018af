#pragma once
// Shared between the clipboard monitor thread and the clipboard commands. Both
// words are read and written without a lock; nothing relies on an ordering
// between the two.
#include <atomic>
#include <cstdint>

namespace kittora {

struct ClipboardMonitorControl {
  // The clipboard sequence number last consumed by the monitor. Starts at the
  // sequence number current when the monitor starts, so whatever is on the
  // clipboard then is never recorded.
  std::atomic<uint32_t> last_seq{0};
  // Privacy mode: changes are consumed without being recorded. Not persisted.
  std::atomic<bool> paused{false};
};

}  // namespace kittora
