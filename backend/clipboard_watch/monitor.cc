#include "clipboard_watch/monitor.h"

#include "core/shell.h"
#include "db/clipboard_store.h"

namespace kittora {

PollOutcome poll_clipboard_once(ClipboardSource& source, ClipboardMonitorControl& control,
                                Database& db, EventSink& events) {
  const uint32_t seq = source.sequence_number();
  if (seq == control.last_seq.load()) return PollOutcome::kUnchanged;
  control.last_seq.store(seq);
  if (control.paused.load()) return PollOutcome::kPaused;
  if (source.last_change_owner() == Ownership::kOwn) return PollOutcome::kOwnWrite;

  const std::optional<ClipboardData> data = source.read();
  if (!data) return PollOutcome::kNothing;
  const std::optional<CapturedItem> item = capture_clipboard_data(*data);
  if (!item) return PollOutcome::kNothing;
  if (!upsert_clipboard_item(db, item->content_hash, item->category, item->content,
                             item->image_data, item->char_count)
           .ok())
    return PollOutcome::kStoreFailed;
  events.emit("clipboard-updated", "true");
  return PollOutcome::kStored;
}

void run_clipboard_monitor(ClipboardSource& source, ClipboardMonitorControl& control, Database& db,
                           EventSink& events) {
  control.last_seq.store(source.sequence_number());
  for (;;) {
    source.wait(kClipboardPollPeriod);
    try {
      (void)poll_clipboard_once(source, control, db, events);
    } catch (...) {
      // A failure while recording one change (out of memory on a huge
      // transfer) loses that change, never the monitor.
    }
  }
}

}  // namespace kittora
