#pragma once
// The GTK3 + WebKit2GTK window shell: the `pet` and `dashboard` windows, each a
// web view of the page embedded in the executable, the bridge that carries
// the page's command calls and the back end's events, and the window
// operations the core asks for.
//
// Thread: main loop (the thread that called gtk_init), except emit(), which
// any thread may call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/shell.h"
#include "lib/app_uri.h"
#include "lib/command_table.h"
#include "platform/linux/gtk/dialogs_gtk.h"
#include "platform/linux/gtk/page_probe.h"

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
  // Whether the web views may composite with GL (WebKit's own policy), or
  // never do.
  bool gl_compositing = false;
  // g_get_monotonic_time() and g_get_real_time() at process start, for the
  // load-time report.
  int64_t started_us = 0;
  int64_t started_wall_us = 0;
};

class GtkShell final : public Shell {
 public:
  // Creates both windows, realized but not shown, with their pages not yet
  // loaded, and pre-places the pet in its corner.
  static std::unique_ptr<GtkShell> create(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Serves `tables` to both pages, after each window's own commands and in
  // the order given (a name is looked up in the first table that has it),
  // loads the pages and shows the dashboard. The tables outlive the shell.
  void start(std::vector<const CommandTable*> tables);
  // Paths the user picked in this run's file dialogs.
  const ChosenPaths& chosen_paths() const { return chosen_paths_; }

  // Lets `add` put commands into each page's own table, looked up before the
  // shared tables; `label` ("pet" or "dashboard") names the page for emit_to.
  // Call before start().
  void add_page_commands(const std::function<void(CommandTable& table, const std::string& label)>& add);

  // Answers addresses of our origin whose path `handles` accepts with what
  // `serve` makes of the path instead of an embedded file. `serve` runs on a
  // worker thread, so slow answers (pictures from the database) never stall
  // the main loop; only our own pages get them. Call before start().
  using ResourceServer = std::function<app_uri::Resource(const std::string& path)>;
  void add_generated_resources(std::function<bool(std::string_view path)> handles,
                               ResourceServer serve);

  // Destroys both windows and releases the web context, so that WebKit's
  // helper processes write out the pages' storage and end. Used on exit.
  void shut_down();

  // Thread: any. Queues the event for both pages; never blocks on delivery.
  void emit(std::string_view event, std::string payload_json) override;
  // Thread: any. Queues the event for the page with that label only.
  void emit_to(std::string_view page, std::string_view event, std::string payload_json) override;

  void apply_pet_window_settings(const AppSettings& settings) override;
  void place_pet_bottom_right() override;
  void resize_pet_window(double width, double height) override;
  void show_dashboard() override;

 private:
  struct PageWindow;

  explicit GtkShell(GtkShellOptions options);
  void build_context();
  std::unique_ptr<PageWindow> build_window(std::string label);
  void add_window_commands(PageWindow& page);
  void set_click_through(bool on);
  // True when a generated resource answers (or will answer) the request.
  bool serve_generated(WebKitURISchemeRequest* request, const char* path);

  // read_id: the request's id as read from the page's value (null if none).
  void handle_request(PageWindow& page, const std::string& message_json, const Json& read_id);
  void answer(const std::string& label, const Json& id, const Result<Json>& result);
  void deliver(PageWindow& page, const std::string& batch_json);
  void drain_events();
  void enqueue(std::string target, std::string_view event, std::string payload_json);
  void on_load_committed(PageWindow& page);
  // Test hook: runs a probe stage in both pages (see page_probe.h).
  void probe_pages(page_probe::Stage stage);
  void run_probe(PageWindow& page, page_probe::Stage stage);
  static gboolean poll_probe_request(gpointer data);
  static gboolean tick_main_loop(gpointer);
  PageWindow* find(std::string_view label);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_pet_realize(GtkWidget*, gpointer data);

  GtkShellOptions options_;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<PageWindow> pet_;
  std::unique_ptr<PageWindow> dashboard_;
  std::vector<const CommandTable*> tables_;
  std::vector<std::pair<std::function<bool(std::string_view)>, ResourceServer>> generated_;
  ChosenPaths chosen_paths_;
  bool pet_click_through_ = false;

  // Events waiting for the main loop. Guarded by queue_mu_; a drain is
  // scheduled once per non-empty queue.
  std::mutex queue_mu_;
  // (target page label, or empty for both; message)
  std::vector<std::pair<std::string, std::string>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace kittora
