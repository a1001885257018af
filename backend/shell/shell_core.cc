#include "shell/shell_core.h"

#include <cassert>
#include <variant>

#include "clipboard_watch/text_content.h"
#include "lib/app_uri.h"
#include "shell/bridge_text.h"
#include "shell/navigation.h"
#include "shell/ordered_worker.h"

namespace kittora {

ShellCore::ShellCore(ShellHost& host) : host_(host), main_thread_(std::this_thread::get_id()) {
  for (PageId page : kAllPages) {
    add_window_commands(page);
    add_file_commands(state(page).commands, host_, page, chosen_paths_);
  }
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
  for (PageId page : kAllPages) host_.load_page(page, app_uri::page_url(page_label(page), render_quality_));
  host_.show_window(PageId::kDashboard);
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

void ShellCore::on_page_loaded(PageId page) {
  assert_main_thread();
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
  // The control centre survives every close and keeps its page state.
  host_.hide_window(page);
  emit("dashboard-visibility", "false");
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
  host_.show_window(PageId::kDashboard);
  emit("dashboard-visibility", "true");
}

}  // namespace kittora
