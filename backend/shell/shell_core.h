#pragma once
// The window shell's toolkit-free half, shared by every shell (GTK + WebKit,
// Win32 + WebView2): it serves both pages' bridge requests through their
// command tables, batches events to the pages, answers our scheme's addresses,
// decides navigation, and keeps the control centre's window policy. It works
// through a ShellHost (shell/shell_host.h), which owns it and feeds it the
// toolkit's signals.
//
// Thread: main loop, except emit() and emit_to(), which any thread may call.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "core/json.h"
#include "core/shell.h"
#include "shell/dashboard_life.h"
#include "shell/file_gate.h"
#include "shell/resources.h"
#include "shell/shell_host.h"

namespace kittora {

class OrderedWorker;

// Why a page's web process ended.
enum class PageEnd { kByUs, kCrashed, kOverMemoryLimit };

// What a move of the control centre's page needs beyond its event: why it
// starts (logged), and for an agreed unload the page's next wake-up.
struct DashboardMove {
  std::string_view why;
  std::optional<int64_t> wake_at;
  int64_t now_ms = 0;
};

class ShellCore final : public Shell {
 public:
  // A stalled main loop (a slow database command) must not let the input path
  // grow memory without bound: past this many undelivered events new ones are
  // dropped, as any other failed emission is.
  static constexpr size_t kMaxQueuedEvents = 10000;

  // `host` outlives the core.
  explicit ShellCore(ShellHost& host);
  ~ShellCore() override;
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  // ---- Set-up by the application (before start) ----

  // Lets `add` put commands into each page's own table, looked up before the
  // shared tables; `label` ("pet" or "dashboard") names the page for emit_to.
  // Each page's table already holds its window operations and file commands.
  void add_page_commands(const std::function<void(CommandTable& table, const std::string& label)>& add);
  // Answers addresses of our origin whose path `handles` accepts with what
  // `serve` makes of the path instead of an embedded file. `serve` runs on one
  // worker thread at a lower priority, in the order asked, so slow answers
  // (pictures from the database) never stall the main loop; only our own
  // pages get them.
  void add_generated_resources(GeneratedRoutes::Handles handles, GeneratedRoutes::Serve serve);
  // `listener` runs on the main loop each time a page's new document is
  // committed (first load, reload, reload after a crash), before that
  // document can send its first request: what the page's previous load
  // started (streams it asked for) can be ended there.
  void add_page_load_listener(std::function<void(PageId page)> listener);
  // Serves `tables` to both pages, after each page's own commands and in the
  // order given (a name is looked up in the first table that has it; the
  // last one answers unknown names) and loads the pet's page. The dashboard's
  // page is loaded and its window shown when the pet page says pet_ready,
  // after kDashboardStartAfter, or when show_dashboard() comes first,
  // whichever is earliest. The tables outlive the core.
  void start(std::vector<const CommandTable*> tables);
  // How the pages draw the cat ("auto", "full", "software"), passed to both
  // pages in their address. Call before start().
  void set_render_quality(std::string quality) { render_quality_ = std::move(quality); }
  // How long the control centre stays hidden before its page is asked to
  // give its memory back (dashboard-release); zero: never. Call before start().
  void set_unload_after(std::chrono::milliseconds after) { unload_after_ = after; }
  // At the latest, how long after the pet's page the control centre's starts
  // (kDashboardStartAfter; the harness, which has no pet drawing, none).
  // Call before start().
  void set_dashboard_start_after(std::chrono::milliseconds after) { dashboard_start_after_ = after; }
  // `keep` says whether a page has something running in the back end for it
  // (an AI answer, an update) that its unloading would stop: such a page
  // stays loaded, and is asked again later.
  void add_unload_guard(std::function<bool(PageId page)> keep);
  // Wall-clock milliseconds since 1970 (the page's wake-up times); tests set
  // their own.
  void set_wall_clock(std::function<int64_t()> now_ms) { wall_now_ms_ = std::move(now_ms); }
  // Whether the control centre's page is unloaded now.
  bool dashboard_unloaded() const { return life_.state() == DashboardLife::State::kUnloaded; }
  // A page unloaded for an upcoming wake-up is loaded again this long before it.
  static constexpr std::chrono::milliseconds kWakeLead{20000};
  // The control centre's page starts this long after the pet's at the latest.
  static constexpr std::chrono::milliseconds kDashboardStartAfter{3000};
  // Paths the user picked in this run's file dialogs.
  const ChosenPaths& chosen_paths() const { return chosen_paths_; }

  // ---- Shell (core/shell.h) ----

  // Thread: any. Queues the event for both pages; never blocks on delivery.
  void emit(std::string_view event, std::string payload_json) override;
  // Thread: any. Queues the event for the page with that label only.
  void emit_to(std::string_view page, std::string_view event, std::string payload_json) override;
  void apply_pet_window_settings(const AppSettings& settings) override;
  void place_pet_bottom_right() override;
  void resize_pet_window(double width, double height) override;
  // Shows, restores and focuses the dashboard; emits dashboard-visibility true.
  void show_dashboard() override;

  // ---- Signals from the toolkit ----

  // One bridge message from the page, as JSON text. `id_hint`: the request's
  // id as the toolkit read it on its own, if it could, so that a request whose
  // text cannot be read is still answered. Served only while the page shows
  // an address of our origin; the answer goes to the same page.
  void handle_request(PageId page, std::string_view message_json,
                      const std::optional<Json>& id_hint = std::nullopt);

  // An address of our scheme asked for by a view that shows `page_address`
  // (empty when unknown). `respond` runs exactly once on the main loop: at
  // once for embedded files, later for made answers.
  using Respond = std::function<void(Response response)>;
  void handle_resource(std::string_view uri, std::string_view page_address, Respond respond);

  // Whether the view may go to `url` (see navigation.h); opens links outside
  // through the host where the policy says so.
  bool allow_navigation(std::string_view url, bool new_window, bool user_gesture);

  // The page's new document was committed (it runs now).
  void on_page_loaded(PageId page);
  // The page's web process ended: a crashed page comes back on its own.
  void on_page_ended(PageId page, PageEnd why);
  // The window was asked to close (window manager, window_close). True: let
  // it close for good (the pet); false: the core kept it (the control
  // centre hides; after unload_after hidden its page may be unloaded, its
  // state stored by the page, and loaded again when shown).
  bool on_close_request(PageId page);
  // The window manager or window_toggle_maximize changed the maximised state.
  void on_maximized_changed(PageId page, bool maximized);

 private:
  struct PageState {
    CommandTable commands;
    bool first_request_logged = false;
  };
  PageState& state(PageId page) { return pages_[page == PageId::kPet ? 0 : 1]; }
  void answer(PageId page, const Json& id, const Result<Json>& result);
  void deliver(PageId page, const std::string& batch_json);
  void enqueue(std::string target, std::string_view event, std::string payload_json);
  void drain_events();
  void add_window_commands(PageId page);
  // Moves the control centre's page on `event` (shell/dashboard_life.h) and
  // carries out what the move asks for; `plan` is a timer's plan.
  void step_dashboard(DashboardLife::Event event, uint64_t plan = 0, const DashboardMove& move = {});
  Result<Json> dashboard_release(const Json& args);
  bool kept_by_guard(PageId page) const;

  // Debug builds check that main-loop entries run on the thread that made the core.
  void assert_main_thread() const;

  ShellHost& host_;
  const std::thread::id main_thread_;
  PageState pages_[2];
  std::vector<const CommandTable*> tables_;
  std::string render_quality_;
  GeneratedRoutes generated_;
  std::unique_ptr<OrderedWorker> worker_;  // made on the first generated request
  std::vector<std::function<void(PageId)>> load_listeners_;
  ChosenPaths chosen_paths_;

  std::chrono::milliseconds unload_after_{60000};
  std::chrono::milliseconds dashboard_start_after_ = kDashboardStartAfter;
  std::vector<std::function<bool(PageId)>> unload_guards_;
  std::function<int64_t()> wall_now_ms_;
  DashboardLife life_;

  // Events waiting for the main loop. Guarded by queue_mu_; a drain is
  // posted once per non-empty queue. (target page label, or empty for both;
  // message)
  std::mutex queue_mu_;
  std::vector<std::pair<std::string, std::string>> queue_;
  bool drain_scheduled_ = false;
};

}  // namespace kittora
