#pragma once
// What every shell of the app (GTK + WebKit, Win32 + WebView2, the headless
// harness) sets up the same way around App and ShellCore: the orderly exit,
// the clipboard's pictures, the file gate of the extension imports, the
// tray's actions, and the pages' own commands, load and unload wiring.
//
// Thread: main loop.
#include <functional>

#include "core/tray_actions.h"
#include "shell/shell_core.h"

namespace kittora {

class App;

// The one way out of a running app (the tray's quit, the system's stop
// request, the end of the session, the self-update's restart): once only,
// the copy stops answering a second start, the counts are flushed, and the
// main loop is asked to end.
class AppRuntime {
 public:
  // `stop_answering` may be empty (no single-instance claim); `quit_loop`
  // ends the toolkit's main loop.
  AppRuntime(App& app, std::function<void()> stop_answering, std::function<void()> quit_loop)
      : app_(app), stop_answering_(std::move(stop_answering)), quit_loop_(std::move(quit_loop)) {}
  void request_exit();

 private:
  App& app_;
  std::function<void()> stop_answering_;
  std::function<void()> quit_loop_;
  bool exiting_ = false;
};

// Serves the clipboard's pictures through a connection of their own to the
// store in the app's data folder (off the main loop, ShellCore's worker),
// imports packs and pictures only from files picked in a dialog of this run,
// and gives each page its own commands, its load listener and its unload
// guard. Returns why the pictures cannot be served (they are then simply not
// found), or an empty text. Call before the core starts.
std::string connect_app_to_shell(App& app, ShellCore& shell);

// The tray menu's items on the shell and the app.
TrayActions tray_actions(App& app, ShellCore& shell, AppRuntime& runtime);

}  // namespace kittora
