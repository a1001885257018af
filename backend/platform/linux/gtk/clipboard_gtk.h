#pragma once
// Copy-back through GTK's clipboard: GTK owns CLIPBOARD and answers other
// programs from the main loop (TARGETS, text and picture formats, INCR).
#include "clipboard_watch/clipboard_writer.h"

namespace kittora {

// Thread: main loop only (GTK).
class GtkClipboardWriter final : public ClipboardWriter {
 public:
  Status write_text(const std::string& utf8) override;
  // GTK offers the picture as image/png (alpha kept), image/bmp and the
  // other formats gdk-pixbuf can write; `png` is not needed.
  Status write_image(const RgbaImage& image, const std::string& png) override;
};

}  // namespace kittora
