// libFuzzer: clipboard bitmaps (bare DIBs and BMP files) all the way to the
// stored PNG. Whatever the header claims, nothing may be read outside the
// block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kittora;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto dib = parse_dib(bytes)) {
    // Keep big claims cheap: the stored picture is at most 960 x 960.
    const RgbaImage stored = dib_to_stored_rgba(*dib);
    if (stored.rgba.size() != size_t{stored.width} * stored.height * 4) __builtin_trap();
  }
  (void)capture_clipboard_data({ClipboardData::Kind::kBmp, bytes});
  (void)capture_clipboard_data({ClipboardData::Kind::kDib, bytes});
  return 0;
}
