#pragma once
// The X11 CLIPBOARD as the clipboard monitor's source: owner changes reported
// by XFixes are counted as the sequence number, and content is read by
// conversion (TARGETS, then UTF8_STRING, then image/png or image/bmp; INCR
// for large transfers). Runs on its own X connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "clipboard_watch/clipboard_source.h"
#include "clipboard_watch/monitor_control.h"
#include "core/result.h"

struct _XDisplay;  // Xlib's Display

namespace kittora {

class Database;
class EventSink;

// Process-wide register of what owns the CLIPBOARD on this program's behalf.
// A change whose new owner is a marked window, or any window of a marked X
// connection, is the program's own write and is never recorded. GTK's
// connection is marked at start-up, so copies made in our own pages and our
// copy-backs through GTK count as ours from the first one on; copies in
// other programs never do. Thread: any.
//
// The server hands a closed connection's ids out again, to whichever client
// connects next: a window or connection is unmarked before it goes, or the
// next program's copies would be taken for ours.
void mark_own_clipboard_window(unsigned long xid);
void unmark_own_clipboard_window(unsigned long xid);
void mark_own_x_connection(::_XDisplay* display);
void unmark_own_x_connection(::_XDisplay* display);
bool is_own_clipboard_window(unsigned long xid);

class X11ClipboardSource final : public ClipboardSource {
 public:
  // Fails when the display cannot be opened or lacks XFixes.
  static Result<std::unique_ptr<X11ClipboardSource>> create(const char* display_name = nullptr);
  ~X11ClipboardSource() override;

  // Thread: the one thread that owns this source.
  uint32_t sequence_number() override;
  Ownership last_change_owner() override;
  std::optional<ClipboardData> read() override;
  FrontProgram front_program() override;
  void wait(std::chrono::milliseconds period) override;

  struct State;

 private:
  explicit X11ClipboardSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Thread: any, once at start-up. Spawns the detached clipboard monitor thread
// with its own X connection; it records foreign clipboard changes into the
// history for the life of the process. `events` must live as long.
Status start_x11_clipboard_monitor(std::shared_ptr<Database> db, EventSink& events,
                                   std::shared_ptr<ClipboardMonitorControl> control);

}  // namespace kittora
