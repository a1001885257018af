#pragma once
// The GTK3 + WebKit2GTK toolkit under the window shell: the `pet` and
// `dashboard` windows, each a web view of the page embedded in the
// executable (GResource), our scheme registered on one shared web context,
// the script message handler and the GVariant delivery of batches, GTK's
// windows and file dialogs. What the shell does with them lives in
// ShellCore (shell/shell_core.h), which this owns.
//
// Thread: main loop (the thread that called gtk_init), except post_to_main().
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/gtk/page_probe.h"
#include "shell/shell_core.h"
#include "shell/shell_host.h"

namespace kittora {

struct GtkShellOptions {
  // The web views' persistent storage (local storage shared by both windows).
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
  // Test hook: when set, each page is probed once loaded and whenever the test
  // writes a stage name to "<probe_file>.request"; one JSON line per probe is
  // appended to this file.
  std::filesystem::path probe_file;
  // The pages' render tier ("auto", "full" or "software"), passed to both.
  std::string render_quality = "auto";
  // Whether each web view may composite with GL (WebKit's own policy), or
  // never does.
  bool pet_gl_compositing = true;
  bool dashboard_gl_compositing = false;
  // g_get_monotonic_time() and g_get_real_time() at process start, for the
  // load-time report.
  int64_t started_us = 0;
  int64_t started_wall_us = 0;
};

class GtkShell final : public ShellHost {
 public:
  // Creates both windows, realized but not shown, with their pages not yet
  // loaded, and pre-places the pet in its corner.
  static std::unique_ptr<GtkShell> create(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The shell the application talks to: commands, events, window operations.
  ShellCore& core() { return *core_; }

  // Loads the pages and shows the dashboard (ShellCore::start), and starts
  // the test hook's timers when there is a probe file.
  void start(std::vector<const CommandTable*> tables);

  // Destroys both windows and releases the web context, so that WebKit's
  // helper processes write out the pages' storage and end. Used on exit.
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
  void log(LogLevel level, const std::string& message) override;

 private:
  struct PageWindow;

  explicit GtkShell(GtkShellOptions options);
  void build_context();
  std::unique_ptr<PageWindow> build_window(PageId id);
  PageWindow& page(PageId id) { return id == PageId::kPet ? *pet_ : *dashboard_; }
  void set_click_through(bool on);

  // Test hook: runs a probe stage in both pages (see page_probe.h).
  void probe_pages(page_probe::Stage stage);
  void run_probe(PageWindow& page, page_probe::Stage stage);
  static gboolean poll_probe_request(gpointer data);
  static gboolean tick_main_loop(gpointer);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_pet_realize(GtkWidget*, gpointer data);

  GtkShellOptions options_;
  std::unique_ptr<ShellCore> core_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<PageWindow> pet_;
  std::unique_ptr<PageWindow> dashboard_;
  bool pet_click_through_ = false;
};

}  // namespace kittora
