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

  // A program not to record is not even read: its secret never enters memory.
  const FrontProgram front = source.front_program();
  control.saw_copy_from(front);
  const std::shared_ptr<const ClipboardIgnoreRules> rules = control.ignore_rules();
  if (rules && rules->ignores_program(front)) return PollOutcome::kIgnored;

  const std::optional<ClipboardData> data = source.read();
  if (!data) return PollOutcome::kNothing;
  const std::optional<CapturedItem> item = capture_clipboard_data(*data);
  if (!item) return PollOutcome::kNothing;
  // Texts are matched as stored (trimmed, at most 50,000 characters).
  if (rules && !item->image_data && rules->ignores_text(item->content)) return PollOutcome::kIgnored;
  const ClipboardBounds bounds{control.max_unpinned.load(), control.max_unpinned_images.load()};
  if (!upsert_clipboard_item(db, item->content_hash, item->category, item->content,
                             item->image_data, item->char_count, bounds)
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
