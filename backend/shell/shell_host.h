#pragma once
// The toolkit under the window shell: the short list of primitives a window
// system and web engine must supply (GTK3 + WebKit2GTK in
// platform/linux/gtk/shell_webkitgtk.cc, Win32 + WebView2 in
// platform/win32/). Everything else a shell does — bridge requests and
// answers, the per-page command tables, event batching, the scheme's files
// and pictures with their policy headers, the navigation policy, the
// control centre's close/maximise/crash policy and the file-dialog gate —
// lives once in ShellCore (shell/shell_core.h), which calls these.
//
// Thread: every primitive is called on the main loop (the thread that runs
// the toolkit's event loop), except post_to_main(), which any thread may call.
// No primitive may call back into ShellCore before it returns, except where
// its contract says so.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kittora {

struct AppSettings;

// The two pages, each a web view in a window of its own.
enum class PageId { kPet, kDashboard };

inline constexpr PageId kAllPages[] = {PageId::kPet, PageId::kDashboard};

// "pet" or "dashboard": the page's `view` query value and its name in emit_to().
std::string_view page_label(PageId page);
// The page with that label; nullopt for any other text.
std::optional<PageId> page_from_label(std::string_view label);

// Bytes the toolkit holds for the life of `owner` (an embedded file of the
// front-end build, or a generated answer).
struct Bytes {
  const char* data = nullptr;
  size_t size = 0;
  std::shared_ptr<const void> owner;  // keeps `data` alive; may be null for static data
};

// What the page asked for in dialog_save_file / dialog_open_file.
struct FileDialogRequest {
  bool save = false;           // a save dialog (asks before overwriting), else an open dialog
  std::string title;
  std::string default_name;    // save dialogs only; empty: none
  std::string filter_name;     // empty: the extension names the filter
  std::string filter_extension;  // "json" (no dot); empty: no filter
};

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Thread: any. Runs `task` on the main loop soon after, never inline, in
  // the order posted. Must not block on the main loop (the input path posts).
  virtual void post_to_main(std::function<void()> task) = 0;
  // Runs `task` on the main loop once `delay` has passed (not before). Main
  // loop only. There is no cancelling: a task that is no longer wanted
  // finds so itself when it runs.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // Starts loading `url` (an address of our scheme) in the page's view.
  virtual void load_page(PageId page, const std::string& url) = 0;
  // Loads the page's current address again (a view whose web process ended).
  virtual void reload_page(PageId page) = 0;
  // Gives back everything the page's document holds (its heap, caches, GL
  // contexts, and with them its web process where the engine has one per
  // view): the view stays, shows nothing and runs no script until the next
  // load_page(). No page-ended signal follows for this.
  virtual void unload_page(PageId page) = 0;
  // The address the page's view shows now; empty when the view is gone. The
  // core serves bridge requests and generated resources only while this is
  // an address of our origin.
  virtual std::string page_address(PageId page) = 0;
  // Hands `batch_json` — a JSON array of messages, valid UTF-8 — to the page's
  // one dispatch function (window.__kittoraReceive, once per element, in
  // order) as data, never as code. Returns without waiting for the page; a
  // page whose view is gone drops it.
  virtual void deliver(PageId page, const std::string& batch_json) = 0;

  // The embedded file of the front-end build at `file` ("/index.html",
  // "/vendor/three.min.js"); nullopt when there is none.
  virtual std::optional<Bytes> embedded_file(std::string_view file) = 0;

  // ---- Window operations (best-effort: a window that is gone does nothing) ----

  // Shows the page's window, un-minimises it and gives it focus.
  virtual void show_window(PageId page) = 0;
  // Hides the page's window; its page keeps running and keeps its state.
  virtual void hide_window(PageId page) = 0;
  virtual void minimize_window(PageId page) = 0;
  // Maximises the window, or restores it when it is maximised.
  virtual void toggle_maximize_window(PageId page) = 0;
  virtual bool is_window_maximized(PageId page) = 0;
  // Starts a window move that follows the pointer until the primary button is
  // released (the page asks on the button's press). The page must not take
  // that release for part of a later press.
  virtual void start_window_drag(PageId page) = 0;
  // Asks the window to close as the window manager's close button would:
  // the toolkit then calls ShellCore::on_close_request(page).
  virtual void request_window_close(PageId page) = 0;

  // The pet window only (the core forwards WindowOps, core/shell.h, here):
  // visibility, keep-above and click-through (every pointer event falls
  // through to what lies beneath) from the settings.
  virtual void apply_pet_window_settings(const AppSettings& settings) = 0;
  // Moves the pet window to the bottom-right corner of its monitor
  // (lib/pet_window.h: bottom_right_position).
  virtual void place_pet_bottom_right() = 0;
  // Fits the pet window to width x height logical pixels (lib/pet_window.h:
  // plan_resize).
  virtual void resize_pet_window(double width, double height) = 0;

  // ---- Outside the pages ----

  // Shows a file dialog modal to the page's window. `done` runs once, on the
  // main loop, after this returns: with the chosen path (UTF-8) or nullopt
  // when the user cancelled or no dialog could be shown.
  virtual void run_file_dialog(PageId parent, const FileDialogRequest& request,
                               std::function<void(std::optional<std::string> path)> done) = 0;
  // Opens an http(s) or mailto address in the user's browser or mail program.
  virtual void open_external(const std::string& url) = 0;

  // Writes one line to the program's log: kDebug lines only when the user
  // asked for them (GTK: G_MESSAGES_DEBUG=Kittora), kWarning always.
  enum class LogLevel { kDebug, kWarning };
  virtual void log(LogLevel level, const std::string& message) = 0;
};

}  // namespace kittora
