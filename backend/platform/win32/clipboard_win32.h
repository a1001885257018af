#pragma once
// The Windows clipboard for the clipboard monitor and the copy-back path.
// The sequence number is GetClipboardSequenceNumber; content is read as
// CF_UNICODETEXT, else as a DIB (CF_DIB, else CF_DIBV5); content its program
// marked as not for clipboard histories (a password manager's secret) reads
// as concealed and is never recorded. A write by this
// program is made with a window of ours as the clipboard's owner and records
// the sequence number it produced, so the monitor knows that change as its
// own (our number and still our window) and never records it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "clipboard_watch/clipboard_source.h"
#include "clipboard_watch/clipboard_writer.h"

namespace kittora {

class Win32ClipboardSource final : public ClipboardSource {
 public:
  uint32_t sequence_number() override;
  Ownership last_change_owner() override;
  std::optional<ClipboardData> read() override;
  void wait(std::chrono::milliseconds period) override;
};

// The process id of WebView2's browser process, which carries out our pages'
// navigator.clipboard writes: a change whose owner is a window of that
// process is the program's own too. Thread: any; 0 forgets it.
void set_page_browser_process(uint32_t process_id);

// Tests: runs `hook` in a write right after the clipboard is closed, where
// another program's copy can come in. Empty: nothing.
void set_clipboard_after_close_for_testing(std::function<void()> hook);

class Win32ClipboardWriter final : public ClipboardWriter {
 public:
  // CF_UNICODETEXT.
  Status write_text(const std::string& utf8) override;
  // A 32-bit bottom-up DIB as CF_DIB (alpha kept), and the PNG file under the
  // registered "PNG" format for programs that read it.
  Status write_image(const RgbaImage& image, const std::string& png) override;
};

}  // namespace kittora
