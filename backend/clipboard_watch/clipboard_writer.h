#pragma once
// Puts a history item back on the system clipboard. One implementation per
// platform and toolkit (on Linux GTK for the app, X11 for the headless
// harness; Win32 for both on Windows). A
// successful write is never recorded by the clipboard monitor: each
// implementation marks it as the program's own.
#include <string>

#include "clipboard_watch/image.h"
#include "core/result.h"

namespace kittora {

class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // Thread: main loop. Offers the text to other programs as UTF-8 text.
  virtual Status write_text(const std::string& utf8) = 0;
  // Thread: main loop. Offers the picture, alpha kept; `png` is its PNG file.
  virtual Status write_image(const RgbaImage& image, const std::string& png) = 0;
};

// For runs without a clipboard (the headless harness's --clipboard none):
// every write fails with the text for a clipboard that cannot be opened.
class UnavailableClipboardWriter final : public ClipboardWriter {
 public:
  Status write_text(const std::string&) override { return Error{"无法打开系统剪贴板"}; }
  Status write_image(const RgbaImage&, const std::string&) override {
    return Error{"无法打开系统剪贴板"};
  }
};

}  // namespace kittora
