// The probe's stage names, shared by the product (which only parses requests
// for them) and the test build.
#include "platform/linux/gtk/page_probe.h"

namespace kittora::page_probe {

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
    case Stage::kClipboard:
      return "clipboard";
    case Stage::kFlood:
      return "flood";
    case Stage::kTodo:
      return "todo";
    case Stage::kLocked:
      return "locked";
    case Stage::kUnlocked:
      return "unlocked";
    case Stage::kFields:
      return "fields";
  }
  return "";
}

}  // namespace kittora::page_probe
