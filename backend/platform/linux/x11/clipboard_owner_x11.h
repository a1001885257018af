#pragma once
// Puts content on the X11 CLIPBOARD without a toolkit: the clipboard writer of
// the headless harness. A thread with its own X connection owns the selection
// and answers other programs' requests (TARGETS, the offered formats, INCR for
// large data) until another program takes the clipboard over.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clipboard_watch/clipboard_writer.h"
#include "core/result.h"

namespace kittora {

class X11ClipboardOwner final : public ClipboardWriter {
 public:
  // One format on offer: target name ("UTF8_STRING", "image/png") and bytes.
  using Offer = std::vector<std::pair<std::string, std::string>>;

  // With `own` the owner's window is registered as the program's own, so the
  // clipboard monitor never records what it offers (tests pass false to act
  // as another program). Fails when the display cannot be opened.
  static Result<std::unique_ptr<X11ClipboardOwner>> create(const char* display_name = nullptr,
                                                           bool own = true);
  ~X11ClipboardOwner() override;

  // Thread: any. Offers text as UTF8_STRING and text/plain;charset=utf-8.
  Status write_text(const std::string& utf8) override;
  // Thread: any. Offers image/png (the given file) and image/bmp (32-bit,
  // alpha kept).
  Status write_image(const RgbaImage& image, const std::string& png) override;
  // Thread: any. Takes the clipboard over with exactly these formats; waits
  // until the server confirms the ownership.
  Status offer(Offer formats, const char* failure_text);

  struct State;

 private:
  explicit X11ClipboardOwner(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kittora
