#pragma once
// The Win32 window shell: the `pet` and `dashboard` windows and the toolkit
// primitives (shell/shell_host.h) under the shared ShellCore. What draws a
// page inside its window is a PageEngine: WebView2 (shell_win32_edge.cc) or,
// in the test build, a stand-in that loads no page and answers the bridge
// over named pipes (page_engine_pipe.cc).
//
// Thread: the main thread (the one that created the shell and pumps its
// messages), except post_to_main() and the core's emit(), which any thread
// may call.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell_core.h"
#include "shell/shell_host.h"

namespace kittora {

// The page side of the two windows. Thread: main.
class PageEngine {
 public:
  virtual ~PageEngine() = default;
  // Creates the page's view inside `window` (it may become ready later).
  virtual void attach(PageId page, HWND window) = 0;
  // The window is gone; its view goes with it.
  virtual void detach(PageId page) = 0;
  virtual void load(PageId page, const std::string& url) = 0;
  virtual void reload(PageId page) = 0;
  // Lets the page go with all it holds; the next load() brings a view back.
  virtual void unload(PageId page) = 0;
  // The address the view shows; empty when there is no view.
  virtual std::string address(PageId page) = 0;
  // Hands a JSON array of messages to the page's dispatch function as data.
  virtual void deliver(PageId page, const std::string& batch_json) = 0;
  // The window's client area changed size or the window was shown or hidden.
  virtual void fit(PageId page, HWND window) = 0;
  // Lets the views write out what they keep (local storage) before exit.
  virtual void shut_down() = 0;
  // The window got the keyboard focus: the page takes it.
  virtual void focus(PageId) {}
  // The window moved on the screen (pop-ups of the page open beside it).
  virtual void moved(PageId) {}
};

struct Win32ShellOptions {
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;        // the windows' icon; may be null
  HICON small_icon = nullptr;
  // Makes the page engine once the core exists.
  std::function<std::unique_ptr<PageEngine>(ShellHost& host, ShellCore& core)> make_engine;
};

class Win32Shell final : public ShellHost {
 public:
  // Window classes: what tests and tools look the windows up by.
  static constexpr const wchar_t* kPetClass = L"KittoraPet";
  static constexpr const wchar_t* kDashboardClass = L"KittoraDashboard";

  // Creates both windows, hidden, with their pages not yet loaded, and places
  // the pet in its corner. Fails with the system's text.
  static Result<std::unique_ptr<Win32Shell>> create(Win32ShellOptions options);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  ShellCore& core() { return *core_; }
  HWND window(PageId page) const { return page == PageId::kPet ? pet_ : dashboard_; }
  // Called on the main thread when Windows ends the session
  // (WM_ENDSESSION): the orderly exit, done before the handler returns,
  // because the process may be ended right after.
  void on_session_end(std::function<void()> handler) { session_end_ = std::move(handler); }
  // Destroys both windows after the engine let its views write out their data.
  void shut_down();

  // ---- ShellHost ----
  void post_to_main(std::function<void()> task) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void load_page(PageId page, const std::string& url) override;
  void reload_page(PageId page) override;
  void unload_page(PageId page) override;
  std::string page_address(PageId page) override;
  void deliver(PageId page, const std::string& batch_json) override;
  std::optional<Bytes> embedded_file(std::string_view file) override;
  void show_window(PageId page) override;
  void hide_window(PageId page) override;
  void minimize_window(PageId page) override;
  void toggle_maximize_window(PageId page) override;
  bool is_window_maximized(PageId page) override;
  void start_window_drag(PageId page) override;
  void request_window_close(PageId page) override;
  void apply_pet_window_settings(const AppSettings& settings) override;
  void place_pet_bottom_right() override;
  void resize_pet_window(double width, double height) override;
  void run_file_dialog(PageId parent, const FileDialogRequest& request,
                       std::function<void(std::optional<std::string> path)> done) override;
  void open_external(const std::string& url) override;
  // Debug lines go to the debugger (OutputDebugString); warnings also to stderr.
  void log(LogLevel level, const std::string& message) override;

 private:
  explicit Win32Shell(Win32ShellOptions options);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK task_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(PageId page, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void set_click_through(bool on);
  // Brings the pet back onto a monitor after the displays or the scale changed.
  void keep_pet_on_screen();

  Win32ShellOptions options_;
  std::unique_ptr<ShellCore> core_;
  std::unique_ptr<PageEngine> engine_;
  HWND tasks_ = nullptr;  // message-only: tasks posted from any thread
  HWND pet_ = nullptr;
  HWND dashboard_ = nullptr;
  // The pet's size in logical pixels (what the page last asked for).
  int pet_width_ = 0;
  int pet_height_ = 0;
  bool pet_click_through_ = false;
  bool pet_page_loaded_ = false;     // its page's first document is there
  bool pet_wanted_visible_ = false;  // shown by the settings once it is
  bool dashboard_maximized_ = false;
  std::function<void()> session_end_;
  // Tasks waiting for their time (post_to_main_after), by the id of the
  // tasks window's timer.
  std::map<UINT_PTR, std::function<void()>> timed_;
  UINT_PTR next_timer_ = 1;
};

// The version of the installed WebView2 runtime; nullopt when there is none.
// (shell_win32_edge.cc)
std::optional<std::wstring> webview2_runtime_version();
// Whether that runtime can serve our pages: there is one, and it is at least
// the oldest version that takes the environment's scheme registration.
bool webview2_runtime_usable();

struct EdgeEngineOptions {
  std::filesystem::path user_data_dir;  // the one environment's user-data folder
  bool dev_tools = false;
  // The pages cannot be brought up (after the retries that can help):
  // `notice` says so in Chinese, the HRESULT after it. Called once, on the
  // main thread from its message loop.
  std::function<void(const std::string& notice)> on_failed;
};
// The WebView2 page engine. (shell_win32_edge.cc)
std::unique_ptr<PageEngine> make_edge_engine(ShellHost& host, ShellCore& core, EdgeEngineOptions options);

}  // namespace kittora
