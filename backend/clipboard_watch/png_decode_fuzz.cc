// libFuzzer: PNG files from the clipboard and from stored data URLs, through
// the decoder (with and without downscaling) and the capture path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kittora;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (bool downscale : {false, true}) {
    Result<DecodedPng> d = decode_png(bytes, downscale);
    if (d.ok() &&
        d.value().image.rgba.size() != size_t{d.value().image.width} * d.value().image.height * 4) {
      __builtin_trap();
    }
  }
  (void)capture_clipboard_data({ClipboardData::Kind::kPng, bytes});
  (void)decode_data_url(bytes);
  return 0;
}
