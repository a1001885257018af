// The product's side of the page probe: none. The probe script and its
// reports exist only in the test build (page_probe.cc).
#include "platform/linux/gtk/page_probe.h"

namespace kittora::page_probe {

bool compiled_in() { return false; }

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::kLoad:
      return "load";
    case Stage::kEvents:
      return "events";
    case Stage::kFiles:
      return "files";
    case Stage::kUpdate:
      return "update";
    case Stage::kChat:
      return "chat";
  }
  return "";
}

void run(WebKitWebView*, Stage, std::function<void(std::string)>) {}

}  // namespace kittora::page_probe
