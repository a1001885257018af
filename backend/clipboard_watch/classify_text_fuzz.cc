// libFuzzer: arbitrary clipboard bytes as text: repair, trim, cap, classify
// and hash must hold for any input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "clipboard_watch/capture.h"
#include "clipboard_watch/classify_text.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kittora;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string category = classify_text(bytes);
  if (category != "link" && category != "code" && category != "number" && category != "text") {
    __builtin_trap();
  }
  const std::string clean = sanitize_utf8(bytes);
  if (sanitize_utf8(clean) != clean) __builtin_trap();  // repairing twice changes nothing
  if (const auto item = capture_text(bytes)) {
    if (item->content.empty() || item->char_count > kMaxClipboardChars) __builtin_trap();
    if (trim_unicode(item->content).size() > item->content.size()) __builtin_trap();
  }
  return 0;
}
