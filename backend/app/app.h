#pragma once
// The back end's shared state and start-up order, free of any window system.
// The GTK shell and the headless harness both build one App and drive it:
//
//   auto app = App::create(data_dir, shell, clock);   // opens the store, counters, settings
//   app->apply_startup_window_settings();             // pet flags + bottom-right placement
//   app->start_input_monitor();                       // handlers live + tick thread
//   ... platform starts its input hook thread and clipboard monitor ...
//   shell serves app->commands() on the main loop
//   app->orderly_exit();                              // final flush, then the shell exits 0
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/command_table.h"
#include "commands/extension_commands.h"
#include "core/app_identity.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/shell.h"

namespace kittora {

class AiStreams;
class ClipboardWriter;
class Database;
class SelfUpdater;
struct SharedCounters;
struct ClipboardMonitorControl;
struct AppSettings;

// Shared application state reached by every command and background thread.
// Its handles are created once at start-up and never replaced.
struct AppState {
  std::filesystem::path data_dir;
  // The commands' connection, used on the main loop: a lock another program
  // holds fails after kMainLoopLockWait instead of stalling the windows.
  std::shared_ptr<Database> db;
  // The same file for the background threads (the tick's flush, the clipboard
  // monitor) and the final flush at exit, which may wait out the busy timeout.
  std::shared_ptr<Database> background_db;
  std::shared_ptr<SharedCounters> counters;
  std::shared_ptr<ClipboardMonitorControl> clipboard_control;
};

// The heading of the message a failed start shows the user.
inline constexpr const char* kStartFailedTitle = "Nimbi 无法启动";

class App {
 public:
  // Opens <data_dir>/kittora.db (creating folders and schema) and builds
  // today's counters and the settings. Fails with the store's error, a
  // Chinese sentence naming the file; the caller prints "failed to open
  // sqlite db" with it, shows it to the user where there are windows, and
  // exits non-zero.
  static Result<std::unique_ptr<App>> create(std::filesystem::path data_dir, Shell& shell,
                                             std::shared_ptr<const Clock> clock);
  ~App();

  AppState& state() { return state_; }
  const CommandTable& commands() const { return commands_; }
  Shell& shell() { return shell_; }
  const Clock& clock() const { return *clock_; }

  // Thread: main loop. Applies the loaded pet-window flags and places the pet.
  void apply_startup_window_settings();
  // Makes the input handlers live and starts the one-second tick thread.
  void start_input_monitor();
  // Adds the clipboard-history commands, which copy back through `writer`
  // (the platform's clipboard; it must outlive the App). Call before serving.
  void register_clipboard_commands(ClipboardWriter& writer);
  // Adds perform_self_update. `post` runs a task on the main loop (from any
  // thread); `exit` is the shell's orderly exit. Call before serving. From
  // then on check_for_updates tells a program the system's package manager
  // installed (status "package_managed").
  void register_update_command(std::shared_ptr<SelfUpdater> updater,
                               std::function<void(std::function<void()>)> post, std::function<void()> exit);

  // Adds perform_self_update where this program cannot update anything: it
  // fails with `reason`.
  void refuse_self_update(std::string reason);

  // Adds the wardrobe pack and custom avatar commands; `may_read` says which
  // file paths the page may import from. Call before serving.
  void register_extension_commands(FileReadGate may_read);

  // Adds the commands whose events go only to the page that called them (the
  // AI chat transport) to that page's own table; `page` names it for
  // Shell::emit_to. The table of commands() carries them for a single page.
  void register_page_commands(CommandTable& table, const std::string& page);
  // Thread: main loop. `page` was loaded (again): what it had running in the
  // back end for its previous load (AI answers) is stopped.
  void page_loaded(const std::string& page);
  // Thread: main loop. Whether `page` has work running in the back end that
  // its unloading would stop: an AI answer being written, an update.
  bool page_busy(const std::string& page) const;
  // Thread: main loop. Tray items "toggle_pet" and "toggle_click_through".
  void tray_toggle_pet();
  void tray_toggle_click_through();
  // Thread: main loop (or the harness at end of input). Writes the pending
  // counts, those that earlier writes could not store included, waiting out
  // a lock held elsewhere; the caller then ends the process with status 0.
  void orderly_exit();
  // Thread: main loop, before serving. A platform fact the user must know
  // (e.g. input of Wayland-native programs cannot be seen); the control
  // centre shows it once per start through get_platform_notice.
  void set_platform_notice(std::string text) { *platform_notice_ = std::move(text); }

 private:
  App(AppState state, Shell& shell, std::shared_ptr<const Clock> clock);
  void register_commands();

  AppState state_;
  Shell& shell_;
  std::shared_ptr<const Clock> clock_;
  CommandTable commands_;
  std::unique_ptr<AppSettings> startup_settings_;
  std::unique_ptr<AiStreams> ai_streams_;
  std::shared_ptr<std::string> platform_notice_ = std::make_shared<std::string>();
  // The installer, once registered (check_for_updates asks it about packages).
  std::shared_ptr<std::shared_ptr<SelfUpdater>> updater_ = std::make_shared<std::shared_ptr<SelfUpdater>>();
};

}  // namespace kittora
