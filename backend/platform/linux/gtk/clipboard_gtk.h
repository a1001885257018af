#pragma once
// Copy-back through GTK's clipboard: GTK owns CLIPBOARD and answers other
// programs from the main loop (TARGETS, text and picture formats, INCR).
#include "clipboard_watch/clipboard_writer.h"

namespace kittora {

// Marks GTK's X connection as ours for the clipboard monitor: whatever our
// windows put on the clipboard (a copy in our pages, a copy-back) is our own
// write. Thread: main loop, once, before the monitor starts.
void mark_gtk_clipboard_as_own();

// Thread: main loop only (GTK).
class GtkClipboardWriter final : public ClipboardWriter {
 public:
  Status write_text(const std::string& utf8) override;
  // GTK offers the picture as image/png (alpha kept), image/bmp and the
  // other formats gdk-pixbuf can write; `png` is not needed.
  Status write_image(const RgbaImage& image, const std::string& png) override;
};

}  // namespace kittora
