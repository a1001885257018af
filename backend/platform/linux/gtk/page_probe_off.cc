// The product's side of the page probe: none. The probe script and its
// reports exist only in the test build (page_probe.cc).
#include "platform/linux/gtk/page_probe.h"

namespace kittora::page_probe {

bool compiled_in() { return false; }

void run(WebKitWebView*, Stage, std::function<void(std::string)>) {}

}  // namespace kittora::page_probe
