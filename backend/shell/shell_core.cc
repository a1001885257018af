#include "shell/shell_core.h"

#include <algorithm>
#include <cassert>
#include <variant>

#include "core/utf8.h"
#include "shell/app_uri.h"
#include "shell/bridge_text.h"
#include "shell/navigation.h"
#include "shell/ordered_worker.h"

namespace kittora {

ShellCore::ShellCore(ShellHost& host)
    : host_(host),
      main_thread_(std::this_thread::get_id()),
      wall_now_ms_([] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
      }) {
  for (PageId page : kAllPages) {
    add_window_commands(page);
    add_file_commands(state(page).commands, host_, page, chosen_paths_);
  }
  // The hidden control centre's answer to dashboard-release: {wakeAt: wall
  // ms of its next reminder or null, keep: true while it holds something
  // that cannot wait (a dialog of its own)}.
  state(PageId::kDashboard)
      .commands.add("dashboard_release", {}, [this](const Json& args) { return dashboard_release(args); });
  // The pet's first picture is on screen (or its cat could not be made):
  // the control centre's page may start.
  state(PageId::kPet).commands.add("pet_ready", {}, [this](const Json&) -> Result<Json> {
    host_.log(ShellHost::LogLevel::kDebug, "pet page: drawn");
    step_dashboard(DashboardLife::Event::kPetReady, 0, {"the pet has drawn"});
    return Json(nullptr);
  });
}

void ShellCore::assert_main_thread() const { assert(std::this_thread::get_id() == main_thread_); }

// The worker goes first: a picture being made finishes before the routes go.
ShellCore::~ShellCore() { worker_.reset(); }

void ShellCore::add_window_commands(PageId page) {
  // window_close takes the window manager's path: the dashboard hides.
  using Operation = void (ShellHost::*)(PageId);
  const std::pair<const char*, Operation> operations[] = {
      {"window_start_dragging", &ShellHost::start_window_drag},
      {"window_minimize", &ShellHost::minimize_window},
      {"window_toggle_maximize", &ShellHost::toggle_maximize_window},
      {"window_close", &ShellHost::request_window_close},
  };
  for (const auto& entry : operations) {
    // A structured binding cannot be captured by clang 14 (the fuzzing build).
    const Operation operation = entry.second;
    state(page).commands.add(entry.first, {}, [&host = host_, page, operation](const Json&) -> Result<Json> {
      (host.*operation)(page);
      return Json(nullptr);
    });
  }
}

void ShellCore::add_page_commands(
    const std::function<void(CommandTable& table, const std::string& label)>& add) {
  for (PageId page : kAllPages) add(state(page).commands, std::string(page_label(page)));
}

void ShellCore::add_generated_resources(GeneratedRoutes::Handles handles, GeneratedRoutes::Serve serve) {
  generated_.add(std::move(handles), std::move(serve));
}

void ShellCore::add_page_load_listener(std::function<void(PageId page)> listener) {
  load_listeners_.push_back(std::move(listener));
}

void ShellCore::start(std::vector<const CommandTable*> tables) {
  assert_main_thread();
  tables_ = std::move(tables);
  // The pet's page starts alone and the control centre follows once the pet
  // has drawn (pet_ready) or kDashboardStartAfter has passed. Both starting
  // at once on two cores delayed the pet's first picture by a second in about
  // a third of the starts: WebKit's threads in the app spin on its
  // allocator's lock while both pages' connections start.
  host_.load_page(PageId::kPet, app_uri::page_url(page_label(PageId::kPet), render_quality_));
  host_.post_to_main_after(dashboard_start_after_, [this] {
    step_dashboard(DashboardLife::Event::kStartTimeout, 0, {"the pet did not say it had drawn"});
  });
}

// ---- Bridge -----------------------------------------------------------------

void ShellCore::handle_request(PageId page, std::string_view message_json,
                               const std::optional<Json>& id_hint) {
  assert_main_thread();
  // Only our own pages reach the back end; the views never leave our origin,
  // and this holds even if one somehow did.
  if (!app_uri::is_app_url(host_.page_address(page))) return;

  auto read = read_request(message_json, id_hint);
  if (const auto* unread = std::get_if<UnreadRequest>(&read)) {
    if (!unread->id.is_null()) answer(page, unread->id, Error{unread->error});
    return;
  }
  BridgeRequest& request = std::get<BridgeRequest>(read);
  PageState& self = state(page);
  if (!self.first_request_logged) {
    // The page is up and speaks to us.
    self.first_request_logged = true;
    host_.log(ShellHost::LogLevel::kDebug, std::string(page_label(page)) +
                                               " page: first bridge request (" + request.cmd + ")");
  }
  // The last table answers unknown names with its own rejection.
  const CommandTable* table = &self.commands;
  for (const CommandTable* candidate : tables_) {
    if (table->has(request.cmd)) break;
    table = candidate;
  }
  table->dispatch(request.cmd, request.args, [this, page, id = request.id](Result<Json> result) {
    answer(page, id, result);
  });
}

void ShellCore::answer(PageId page, const Json& id, const Result<Json>& result) {
  deliver(page, "[" + answer_text(id, result) + "]");
}

void ShellCore::deliver(PageId page, const std::string& batch_json) {
  // Event payloads arrive as text from other threads: a stray byte is
  // replaced here rather than handed to the toolkit, which takes UTF-8 only.
  if (is_well_formed_utf8(batch_json)) {
    host_.deliver(page, batch_json);
  } else {
    host_.deliver(page, repair_utf8(batch_json));
  }
}

void ShellCore::emit(std::string_view event, std::string payload_json) {
  enqueue(std::string(), event, std::move(payload_json));
}

void ShellCore::emit_to(std::string_view page, std::string_view event, std::string payload_json) {
  enqueue(std::string(page), event, std::move(payload_json));
}

void ShellCore::enqueue(std::string target, std::string_view event, std::string payload_json) {
  std::string message = event_text(event, payload_json);
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    if (queue_.size() >= kMaxQueuedEvents) return;
    queue_.emplace_back(std::move(target), std::move(message));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
  }
  // Wakes the main loop, which drains everything queued by then.
  host_.post_to_main([this] { drain_events(); });
}

void ShellCore::drain_events() {
  assert_main_thread();
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  if (batch.empty()) return;
  for (PageId page : kAllPages) {
    // A page not loaded (not yet, or unloaded while hidden) asks for what it
    // shows when it starts.
    if (page == PageId::kDashboard && !life_.page_loaded()) continue;
    const std::string_view label = page_label(page);
    std::string json = "[";
    for (const auto& [target, message] : batch) {
      if (!target.empty() && target != label) continue;
      if (json.size() > 1) json += ',';
      json += message;
    }
    json += ']';
    if (json.size() > 2) deliver(page, json);
  }
}

// ---- Our scheme ---------------------------------------------------------------

void ShellCore::handle_resource(std::string_view uri, std::string_view page_address, Respond respond) {
  assert_main_thread();
  const std::optional<std::string> path = app_path_of(uri);
  if (path) {
    if (const GeneratedRoutes::Serve* serve = generated_.find(*path)) {
      // Only a page of our origin may ask; anything else learns nothing.
      if (!app_uri::is_app_url(page_address)) {
        respond(made_response(app_uri::Resource{403, "text/plain", ""}));
        return;
      }
      if (!worker_) worker_ = std::make_unique<OrderedWorker>();
      worker_->push([this, serve, path = *path, respond = std::move(respond)]() mutable {
        app_uri::Resource made = (*serve)(path);
        host_.post_to_main([respond = std::move(respond), made = std::move(made)]() mutable {
          respond(made_response(std::move(made)));
        });
      });
      return;
    }
  }
  std::optional<std::string> file;
  if (path) file = app_uri::file_for_path(*path);
  std::optional<Bytes> bytes;
  if (file) bytes = host_.embedded_file(*file);
  respond(file_response(file, std::move(bytes)));
}

// ---- Navigation and window life ------------------------------------------------

bool ShellCore::allow_navigation(std::string_view url, bool new_window, bool user_gesture) {
  switch (decide_navigation(url, new_window, user_gesture)) {
    case Navigation::kStay:
      return true;
    case Navigation::kOpenOutside:
      host_.open_external(std::string(url));
      return false;
    case Navigation::kRefuse:
      return false;
  }
  return false;
}

void ShellCore::add_unload_guard(std::function<bool(PageId page)> keep) {
  unload_guards_.push_back(std::move(keep));
}

// ---- The hidden control centre's memory -------------------------------------------
//
// After unload_after_ hidden the page is asked (dashboard-release); it stores
// what it holds (drafts, tab, timers) and answers with its next wake-up time.
// Unloaded, it is loaded again, still hidden, kWakeLead before that time so
// that its own timers fire the reminder on the second, and at once when the
// control centre is shown. A page that does not answer is asked again later.

bool ShellCore::kept_by_guard(PageId page) const {
  for (const auto& keep : unload_guards_) {
    if (keep(page)) return true;
  }
  return false;
}

void ShellCore::step_dashboard(DashboardLife::Event event, uint64_t plan, const DashboardMove& move) {
  using Life = DashboardLife;
  const Life::Actions actions = life_.on(event, plan);
  const uint64_t now_plan = life_.plan();
  const std::string address = app_uri::page_url(page_label(PageId::kDashboard), render_quality_);
  if (actions & (Life::kLoadAgain | Life::kLoadAgainHidden)) {
    // `resume`: the page takes back what it stored before it went.
    std::string url = address + "&resume=1";
    if (actions & Life::kLoadAgainHidden) url += "&hidden=1";
    host_.log(ShellHost::LogLevel::kDebug, "dashboard page: loaded again");
    host_.load_page(PageId::kDashboard, url);
  }
  if (actions & Life::kLoadFirst) {
    host_.log(ShellHost::LogLevel::kDebug, "dashboard page: started (" + std::string(move.why) + ")");
  }
  if (actions & Life::kShowWindow) host_.show_window(PageId::kDashboard);
  if (actions & Life::kLoadFirst) host_.load_page(PageId::kDashboard, address);
  if (actions & Life::kHideWindow) host_.hide_window(PageId::kDashboard);
  if (actions & Life::kUnloadPage) {
    host_.log(ShellHost::LogLevel::kDebug, "dashboard page: unloaded while hidden");
    host_.unload_page(PageId::kDashboard);
    if (move.wake_at) {
      host_.post_to_main_after(std::chrono::milliseconds(*move.wake_at - kWakeLead.count() - move.now_ms),
                               [this, now_plan] { step_dashboard(DashboardLife::Event::kWakeDue, now_plan); });
    }
  }
  if (actions & Life::kEmitShown) emit("dashboard-visibility", "true");
  if (actions & Life::kEmitHidden) emit("dashboard-visibility", "false");
  if ((actions & Life::kArmReleaseCheck) && unload_after_.count() > 0) {
    host_.post_to_main_after(unload_after_,
                             [this, now_plan] { step_dashboard(DashboardLife::Event::kReleaseCheckDue, now_plan); });
  }
  if ((actions & Life::kAskRelease) && !kept_by_guard(PageId::kDashboard)) {
    emit_to(page_label(PageId::kDashboard), "dashboard-release", "null");
  }
  if (actions & Life::kPlanUnload) {
    // The answer reaches the page before it goes.
    host_.post_to_main([this, now_plan, move] { step_dashboard(DashboardLife::Event::kUnloadDue, now_plan, move); });
  }
}

Result<Json> ShellCore::dashboard_release(const Json& args) {
  Json refused = Json::object();
  refused["released"] = false;
  if (life_.state() != DashboardLife::State::kHidden || kept_by_guard(PageId::kDashboard)) return refused;
  const bool keep = args.is_object() && args.contains("keep") && args["keep"].is_boolean() &&
                    args["keep"].get<bool>();
  if (keep) return refused;
  DashboardMove move;
  move.now_ms = wall_now_ms_();
  if (args.is_object() && args.contains("wakeAt") && args["wakeAt"].is_number()) {
    // A day at most: the page woken then tells the next one.
    constexpr double kDayMs = 24.0 * 3600 * 1000;
    move.wake_at = static_cast<int64_t>(
        std::min(args["wakeAt"].get<double>(), static_cast<double>(move.now_ms) + kDayMs));
  }
  // A reminder due before the page could be unloaded and loaded again: stay.
  if (move.wake_at && *move.wake_at - move.now_ms < 2 * kWakeLead.count()) return refused;
  step_dashboard(DashboardLife::Event::kReleaseAgreed, 0, move);
  Json released = Json::object();
  released["released"] = true;
  return released;
}

void ShellCore::on_page_loaded(PageId page) {
  assert_main_thread();
  state(page).first_request_logged = false;  // each load's first request is logged
  for (const auto& listener : load_listeners_) listener(page);
  // A page loaded (or reloaded) into a maximised control centre learns so.
  if (page == PageId::kDashboard && host_.is_window_maximized(page)) {
    emit("dashboard-maximized", "true");
  }
}

void ShellCore::on_page_ended(PageId page, PageEnd why) {
  // A crashed page comes back on its own; the back end's state is unharmed.
  if (why == PageEnd::kByUs) return;
  host_.log(ShellHost::LogLevel::kWarning,
            std::string(page_label(page)) + " page: its web process ended (" +
                (why == PageEnd::kOverMemoryLimit ? "over its memory limit" : "crashed") +
                "); loading the page again");
  host_.reload_page(page);
}

bool ShellCore::on_close_request(PageId page) {
  if (page != PageId::kDashboard) return true;  // the pet closes for good
  step_dashboard(DashboardLife::Event::kClose);
  return false;
}

void ShellCore::on_maximized_changed(PageId page, bool maximized) {
  if (page == PageId::kDashboard) emit("dashboard-maximized", maximized ? "true" : "false");
}

// ---- Window operations ----------------------------------------------------------

void ShellCore::apply_pet_window_settings(const AppSettings& settings) {
  host_.apply_pet_window_settings(settings);
}

void ShellCore::place_pet_bottom_right() { host_.place_pet_bottom_right(); }

void ShellCore::resize_pet_window(double width, double height) {
  host_.resize_pet_window(width, height);
}

void ShellCore::show_dashboard() {
  assert_main_thread();
  step_dashboard(DashboardLife::Event::kShow, 0, {"shown"});
}

}  // namespace kittora
