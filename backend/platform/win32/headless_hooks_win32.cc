// kittora-headless on Windows: the low-level hooks and the Windows clipboard;
// Ctrl+C, Ctrl+Break and closing the console are the stop request.
#include <windows.h>

#include <thread>
#include <utility>

#include "clipboard_watch/monitor.h"
#include "headless/platform_hooks.h"
#include "platform/win32/clipboard_win32.h"
#include "platform/win32/input_win32_ll.h"
#include "platform/win32/update_platform_win32.h"

namespace kittora::headless {
namespace {

std::function<void()>& stop_action() {
  static std::function<void()> action;
  return action;
}

// Runs on a thread the system starts for the event.
BOOL WINAPI console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_action()();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

const char* hooks_name() { return "win32"; }

void on_stop_request(std::function<void()> on_stop) {
  stop_action() = std::move(on_stop);
  SetConsoleCtrlHandler(console_event, TRUE);
}

Result<std::unique_ptr<ClipboardWriter>> create_clipboard_writer() {
  return std::unique_ptr<ClipboardWriter>(std::make_unique<Win32ClipboardWriter>());
}

Status start_input_hook() { return start_win32_input_monitor(); }

Status start_clipboard_monitor(std::shared_ptr<Database> db, EventSink& events,
                               std::shared_ptr<ClipboardMonitorControl> control) {
  // The clipboard monitor thread: lives as long as the process, never joined.
  std::thread([db = std::move(db), &events, control = std::move(control)] {
    Win32ClipboardSource source;
    run_clipboard_monitor(source, *control, *db, events);
  }).detach();
  return {};
}

std::unique_ptr<UpdatePlatform> create_update_platform(const std::filesystem::path& target) {
  return std::make_unique<Win32UpdatePlatform>(target);
}

}  // namespace kittora::headless
