#include "platform/linux/gtk/shell_webkitgtk.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "lib/app_uri.h"
#include "lib/bridge_message.h"
#include "lib/pet_window.h"
#include "models/settings.h"

namespace kittora {
namespace {

// Every page and file of our scheme carries this policy. Scripts, styles and
// fonts come only from the executable; pictures also from data: addresses
// (avatars, pictures attached in the AI chat); nothing is framed or embedded. Connections:
// our own files, https (the messenger's ntfy and Gitee services, the update
// check's Gitee API and the user's own update address on any https host) and
// plain http to this machine only (a local update source). The AI chat goes
// through the back end here.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self'; "
    "connect-src 'self' https: http://127.0.0.1:* http://localhost:*; "
    "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

constexpr const char* kTitle = "Nimbi";
constexpr const char* kResourcePrefix = "/io/kittora/Kittora/web";
constexpr const char* kHandlerName = "kittora";
constexpr int kDashboardWidth = 1160, kDashboardHeight = 790;
constexpr int kDashboardMinWidth = 960, kDashboardMinHeight = 680;
// A stalled main loop (a slow database command) must not let the input path
// grow memory without bound: past this many undelivered events new ones are
// dropped, as any other failed emission is.
constexpr size_t kMaxQueuedEvents = 10000;

// Delivers a batch of messages to the page's one dispatch function. The batch
// is a JSON text passed as an argument and parsed by JSON.parse: data, never
// code. A throwing listener must not cost the page the rest of the batch.
constexpr const char* kDeliverBody = R"JS(
const receive = window.__kittoraReceive;
if (typeof receive !== 'function') return false;
for (const message of JSON.parse(batch)) {
  try { receive(message); } catch (error) { setTimeout(() => { throw error; }); }
}
return true;
)JS";

// Every frame of the cat allocates and frees buffers of a few hundred
// kilobytes (the WebGL picture read back, the painted update). With glibc's
// default trim threshold the freed top of the heap goes back to the system
// each time and the next frame faults it in again: in a virtual machine that
// was half of the pet page's main-thread time. Keeping up to 8 MiB of freed
// heap per process avoids it. Web processes learn it from the environment
// they inherit (the user's own setting, if any, wins).
constexpr int kMallocTrimThreshold = 8 << 20;

void keep_freed_frame_memory() {
  mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
  const char* tunables = g_getenv("GLIBC_TUNABLES");
  const std::string own = "glibc.malloc.trim_threshold=" + std::to_string(kMallocTrimThreshold);
  if (!tunables || !*tunables) {
    g_setenv("GLIBC_TUNABLES", own.c_str(), TRUE);
  } else if (std::string(tunables).find("glibc.malloc.trim_threshold") == std::string::npos) {
    g_setenv("GLIBC_TUNABLES", (std::string(tunables) + ":" + own).c_str(), TRUE);
  }
}

std::thread::id g_main_thread;

void assert_main_thread() { assert(std::this_thread::get_id() == g_main_thread); }

// Serialises for the page. Text from outside (clipboard, files) may hold
// invalid UTF-8; it is replaced rather than failing the whole message.
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int scale_of(GtkWidget* widget) { return std::max(1, gtk_widget_get_scale_factor(widget)); }

// The pet's size is the program's to set, not the user's. A non-resizable GTK
// window ignores requests smaller than its default size, so the size is
// pinned with equal minimum and maximum hints instead.
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
}

}  // namespace

struct GtkShell::PageWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  CommandTable commands;  // this window's own operations, dialogs and files
  bool loaded_once = false;
  bool first_request_logged = false;
};

std::unique_ptr<GtkShell> GtkShell::create(GtkShellOptions options) {
  g_main_thread = std::this_thread::get_id();
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(options)));
  shell->build_context();
  shell->pet_ = shell->build_window("pet");
  shell->dashboard_ = shell->build_window("dashboard");
  shell->place_pet_bottom_right();
  return shell;
}

GtkShell::GtkShell(GtkShellOptions options) : options_(std::move(options)) {}

GtkShell::~GtkShell() { shut_down(); }

void GtkShell::build_context() {
  keep_freed_frame_memory();  // before any web process starts
  const std::string data_dir = options_.web_data_dir.string();
  const std::string cache_dir = options_.web_cache_dir.string();
  data_manager_ = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                  "base-cache-directory", cache_dir.c_str(),
                                                  nullptr);
  // One context for both views: one origin, one local storage, shared live.
  context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  // Both pages come from inside the executable: no page or resource cache is worth its memory.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Web processes run confined (bubblewrap): a page that went wrong reaches
  // no more of the system than its own data folders.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_register_uri_scheme(
      context_, app_uri::kScheme,
      [](WebKitURISchemeRequest* request, gpointer shell) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (uri && path && app_uri::is_app_url(uri) &&
            static_cast<GtkShell*>(shell)->serve_generated(request, path)) {
          return;
        }
        std::optional<std::string> file;
        if (uri && path && app_uri::is_app_url(uri)) file = app_uri::file_for_path(path);
        GBytes* bytes = nullptr;
        if (file) {
          bytes = g_resources_lookup_data((std::string(kResourcePrefix) + *file).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        }
        if (!bytes) bytes = g_bytes_new_static("", 0);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        const bool found = file && g_bytes_get_size(bytes) > 0;
        const std::string type = found ? std::string(app_uri::mime_type_for(*file)) : "text/plain";
        webkit_uri_scheme_response_set_status(response, found ? 200 : 404,
                                              found ? "OK" : "Not Found");
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        // The content type above drives loading; the header lets the page's
        // fetch() see it too.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_uri::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_uri::kScheme);
}

void GtkShell::add_generated_resources(std::function<bool(std::string_view path)> handles,
                                       ResourceServer serve) {
  generated_.emplace_back(std::move(handles), std::move(serve));
}

namespace {

struct GeneratedJob {
  GtkShell::ResourceServer serve;
  std::string path;
  WebKitURISchemeRequest* request = nullptr;  // a reference held until answered
  app_uri::Resource made;
};

void finish_generated(WebKitURISchemeRequest* request, app_uri::Resource resource) {
  const bool ok = resource.status == 200;
  auto* body = new std::string(std::move(resource.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(resource.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, resource.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", resource.content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  // An address names one picture for good; a failure may heal (a row being written).
  soup_message_headers_append(headers, "Cache-Control",
                              ok ? "private, max-age=86400, immutable" : "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool GtkShell::serve_generated(WebKitURISchemeRequest* request, const char* path) {
  const std::string_view wanted(path);
  for (const auto& [handles, serve] : generated_) {
    if (!handles(wanted)) continue;
    // Only a page of our origin may ask; anything else learns nothing.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page_uri || !app_uri::is_app_url(page_uri)) {
      finish_generated(request, app_uri::Resource{403, "text/plain", ""});
      return true;
    }
    auto* job = new GeneratedJob{serve, std::string(wanted), request, {}};
    g_object_ref(request);
    // One worker, at a lower priority, makes them in the order asked: a page
    // asking for many pictures at once must not take both cores from the main
    // loop and the pages.
    static GThreadPool* workers = g_thread_pool_new(
        [](gpointer data, gpointer) {
          static thread_local bool niced = (setpriority(PRIO_PROCESS, 0, 10), true);
          (void)niced;
          auto* job = static_cast<GeneratedJob*>(data);
          job->made = job->serve(job->path);
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer data) -> gboolean {
                auto* job = static_cast<GeneratedJob*>(data);
                finish_generated(job->request, std::move(job->made));
                g_object_unref(job->request);
                delete job;
                return G_SOURCE_REMOVE;
              },
              job, nullptr);
        },
        nullptr, 1, FALSE, nullptr);
    g_thread_pool_push(workers, job, nullptr);
    return true;
  }
  return false;
}

std::unique_ptr<GtkShell::PageWindow> GtkShell::build_window(std::string label) {
  auto page = std::make_unique<PageWindow>();
  page->shell = this;
  page->label = std::move(label);
  const bool is_pet = page->label == "pet";

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  page->window = GTK_WINDOW(window);
  gtk_window_set_title(page->window, kTitle);
  gtk_window_set_decorated(page->window, FALSE);
  if (is_pet) {
    fix_size(page->window, pet_window::kDefaultWidth, pet_window::kDefaultHeight);
    gtk_window_set_keep_above(page->window, TRUE);
    gtk_window_set_skip_taskbar_hint(page->window, TRUE);
    gtk_window_set_skip_pager_hint(page->window, TRUE);
    // Transparent: an RGBA visual, no theme background, a clear web view.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "realize", G_CALLBACK(on_pet_realize), this);
  } else {
    gtk_window_set_default_size(page->window, kDashboardWidth, kDashboardHeight);
    GdkGeometry hints{};
    hints.min_width = kDashboardMinWidth;
    hints.min_height = kDashboardMinHeight;
    gtk_window_set_geometry_hints(page->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(page->window, GTK_WIN_POS_CENTER);
    // The window manager can maximise and restore the control centre too.
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), page.get());
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), page.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), page.get());

  // Each view has its own content manager, so a message tells which window
  // sent it; each runs in its own web process, so the dashboard's work never
  // stalls the pet's animation.
  page->content = webkit_user_content_manager_new();
  g_signal_connect(page->content, "script-message-received::kittora",
                   G_CALLBACK(on_script_message), page.get());
  webkit_user_content_manager_register_script_message_handler(page->content, kHandlerName);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, !options_.probe_file.empty());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              !options_.probe_file.empty());
  // With a software GL driver WebKit's compositor thread crashed a web
  // process every few minutes (each time its page loaded again): there the
  // pages are drawn by the CPU and the cat's WebGL frame is read back into
  // them. On hardware GL WebKit's own policy holds.
  if (!options_.gl_compositing) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The pet purrs and plays sounds without a click on the page.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  page->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", page->content, "settings",
                                            settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  if (is_pet) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(page->view, &clear);
  }
  g_signal_connect(page->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(page->view, "load-changed", G_CALLBACK(on_load_changed), page.get());
  g_signal_connect(page->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page->view));
  gtk_widget_show(GTK_WIDGET(page->view));
  gtk_widget_realize(window);

  add_window_commands(*page);
  return page;
}

void GtkShell::add_window_commands(PageWindow& page) {
  PageWindow* p = &page;
  page.commands.add("window_start_dragging", {}, [p](const Json&) -> Result<Json> {
    if (!p->window) return Json(nullptr);
    // The page asks on the primary button's press; the drag follows the
    // pointer from where it is now until the button is released.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(p->window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(p->window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    // A window manager keeps the pointer until the button goes up, so the
    // page never sees that release and would take the next press for part of
    // the held one (the first click after a drag was lost): tell it now.
    if (GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(p->view))) {
      GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
      release->button.window = GDK_WINDOW(g_object_ref(view_window));
      release->button.send_event = TRUE;
      release->button.time = GDK_CURRENT_TIME;
      release->button.button = GDK_BUTTON_PRIMARY;
      release->button.state = GDK_BUTTON1_MASK;
      release->button.x_root = x;
      release->button.y_root = y;
      gdk_window_get_device_position_double(view_window, pointer, &release->button.x,
                                            &release->button.y, nullptr);
      gdk_event_set_device(release, pointer);
      gtk_widget_event(GTK_WIDGET(p->view), release);
      gdk_event_free(release);
    }
    return Json(nullptr);
  });
  page.commands.add("window_minimize", {}, [p](const Json&) -> Result<Json> {
    if (p->window) gtk_window_iconify(p->window);
    return Json(nullptr);
  });
  page.commands.add("window_toggle_maximize", {}, [p](const Json&) -> Result<Json> {
    if (!p->window) return Json(nullptr);
    if (gtk_window_is_maximized(p->window)) {
      gtk_window_unmaximize(p->window);
    } else {
      gtk_window_maximize(p->window);
    }
    return Json(nullptr);
  });
  // The same path as the window manager's close: the dashboard hides.
  page.commands.add("window_close", {}, [p](const Json&) -> Result<Json> {
    if (p->window) gtk_window_close(p->window);
    return Json(nullptr);
  });
  add_dialog_commands(
      page.commands, [p] { return p->window; }, chosen_paths_);
}

void GtkShell::start(std::vector<const CommandTable*> tables) {
  assert_main_thread();
  tables_ = std::move(tables);
  for (PageWindow* page : {pet_.get(), dashboard_.get()}) {
    if (page->view) {
      webkit_web_view_load_uri(page->view,
                               app_uri::page_url(page->label, options_.render_quality).c_str());
    }
  }
  if (dashboard_->window) {
    gtk_widget_show(GTK_WIDGET(dashboard_->window));
    gtk_window_present(dashboard_->window);
  }
  if (!options_.probe_file.empty()) {
    g_timeout_add(100, poll_probe_request, this);
    g_timeout_add(5, tick_main_loop, nullptr);
  }
}

void GtkShell::shut_down() {
  for (auto* page : {pet_.get(), dashboard_.get()}) {
    if (page && page->window) gtk_widget_destroy(GTK_WIDGET(page->window));
  }
  for (auto* page : {pet_.get(), dashboard_.get()}) {
    if (page && page->content) {
      g_object_unref(page->content);
      page->content = nullptr;
    }
  }
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
  if (data_manager_) {
    g_object_unref(data_manager_);
    data_manager_ = nullptr;
  }
}

GtkShell::PageWindow* GtkShell::find(std::string_view label) {
  if (pet_ && pet_->label == label) return pet_.get();
  if (dashboard_ && dashboard_->label == label) return dashboard_.get();
  return nullptr;
}

// ---- Bridge --------------------------------------------------------------

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_json(value, 0);
  std::string message = text ? text : "";
  g_free(text);
  // The id read on its own, so a request that cannot be read is still answered.
  Json id;
  if (jsc_value_is_object(value)) {
    JSCValue* id_value = jsc_value_object_get_property(value, "id");
    if (gchar* id_text = id_value ? jsc_value_to_json(id_value, 0) : nullptr) {
      id = Json::parse(id_text, nullptr, false);
      g_free(id_text);
    }
    if (id_value) g_object_unref(id_value);
  }
  try {
    page->shell->handle_request(*page, message, id);
  } catch (const std::exception&) {
    // A fault in one request must not take the main loop down with it.
  }
}

void GtkShell::handle_request(PageWindow& page, const std::string& message_json, const Json& read_id) {
  assert_main_thread();
  // Only our own pages reach the back end; the views never leave our origin,
  // and this holds even if one somehow did.
  const char* uri = page.view ? webkit_web_view_get_uri(page.view) : nullptr;
  if (!uri || !app_uri::is_app_url(uri)) return;

  const Json message = parse_bridge_message(message_json);
  if (!message.is_object() || !message.contains("id")) {
    if (!read_id.is_discarded() && !read_id.is_null()) answer(page.label, read_id, Error{kUnreadableRequest});
    return;
  }
  const Json id = message["id"];
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    answer(page.label, id, Error{"请求缺少命令名"});
    return;
  }
  if (!page.first_request_logged) {
    // Seen with G_MESSAGES_DEBUG=Kittora: the page is up and speaks to us.
    page.first_request_logged = true;
    g_log("Kittora", G_LOG_LEVEL_DEBUG, "%s page: first bridge request (%s)", page.label.c_str(),
          cmd->get<std::string>().c_str());
  }
  const std::string name = cmd->get<std::string>();
  Json args = message.value("args", Json::object());
  if (args.is_null()) args = Json::object();

  // The last table answers unknown names with its own rejection.
  const CommandTable* table = &page.commands;
  for (const CommandTable* candidate : tables_) {
    if (table->has(name)) break;
    table = candidate;
  }
  table->dispatch(name, args, [this, label = page.label, id](Result<Json> result) {
    answer(label, id, result);
  });
}

void GtkShell::answer(const std::string& label, const Json& id, const Result<Json>& result) {
  PageWindow* page = find(label);
  if (!page || !page->view) return;
  Json message = Json::object();
  message["id"] = id;
  if (result.ok()) {
    message["ok"] = result.value();
  } else {
    message["err"] = result.error();
  }
  deliver(*page, "[" + to_json_text(message) + "]");
}

void GtkShell::deliver(PageWindow& page, const std::string& batch_json) {
  if (!page.view) return;
  // A GVariant string must be valid UTF-8; event payloads arrive as text from
  // other threads, so a stray byte is replaced here rather than trusted.
  GVariant* batch = nullptr;
  if (g_utf8_validate(batch_json.data(), static_cast<gssize>(batch_json.size()), nullptr)) {
    batch = g_variant_new_string(batch_json.c_str());
  } else {
    gchar* valid = g_utf8_make_valid(batch_json.data(), static_cast<gssize>(batch_json.size()));
    batch = g_variant_new_take_string(valid);
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "batch", batch);
  // WebKit only reads the arguments: a floating variant handed over would
  // never be freed, and every event and answer would leak its text.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(page.view, kDeliverBody, -1, arguments, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  enqueue(std::string(), event, std::move(payload_json));
}

void GtkShell::emit_to(std::string_view page, std::string_view event, std::string payload_json) {
  enqueue(std::string(page), event, std::move(payload_json));
}

void GtkShell::add_page_commands(
    const std::function<void(CommandTable& table, const std::string& label)>& add) {
  for (PageWindow* page : {pet_.get(), dashboard_.get()}) {
    if (page) add(page->commands, page->label);
  }
}

void GtkShell::enqueue(std::string target, std::string_view event, std::string payload_json) {
  std::string message = "{\"event\":" + to_json_text(Json(std::string(event))) +
                        ",\"payload\":" + (payload_json.empty() ? "null" : payload_json) + "}";
  std::lock_guard<std::mutex> lock(queue_mu_);
  if (queue_.size() >= kMaxQueuedEvents) return;
  queue_.emplace_back(std::move(target), std::move(message));
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // Thread-safe: wakes the main loop, which drains everything queued by then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->drain_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkShell::drain_events() {
  assert_main_thread();
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard<std::mutex> lock(queue_mu_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  if (batch.empty()) return;
  for (PageWindow* page : {pet_.get(), dashboard_.get()}) {
    if (!page) continue;
    std::string json = "[";
    for (const auto& [target, message] : batch) {
      if (!target.empty() && target != page->label) continue;
      if (json.size() > 1) json += ',';
      json += message;
    }
    json += ']';
    if (json.size() > 2) deliver(*page, json);
  }
}

// ---- Navigation and page life ---------------------------------------------

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (app_uri::is_app_url(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links elsewhere open in the user's browser, and only when the user
  // clicked them; the view itself never leaves our origin.
  const bool web_link = target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0 ||
                        target.rfind("mailto:", 0) == 0;
  if (web_link && webkit_navigation_action_is_user_gesture(action)) {
    g_app_info_launch_default_for_uri(target.c_str(), nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed, not finished: a page whose subresources keep loading is
  // still a page that runs.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* page = static_cast<PageWindow*>(data);
  page->shell->on_load_committed(*page);
}

void GtkShell::on_load_committed(PageWindow& page) {
  const bool first = !page.loaded_once;
  page.loaded_once = true;
  if (first && !options_.probe_file.empty()) run_probe(page, page_probe::Stage::kLoad);
  // A page loaded (or reloaded) into a maximised control centre learns so.
  if (page.window && page.label == "dashboard" && gtk_window_is_maximized(page.window)) {
    emit("dashboard-maximized", "true");
  }
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    page->shell->emit("dashboard-maximized", maximized ? "true" : "false");
  }
  return FALSE;
}

void GtkShell::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page comes back on its own; the back end's state is unharmed.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_warning("%s: its web process ended (%s); loading the page again", webkit_web_view_get_uri(view),
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit" : "crashed");
  webkit_web_view_reload(view);
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  if (page->label != "dashboard") return FALSE;  // the pet closes for good
  // The control centre survives every close and keeps its page state.
  gtk_widget_hide(GTK_WIDGET(page->window));
  page->shell->emit("dashboard-visibility", "false");
  return TRUE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  page->window = nullptr;
  page->view = nullptr;
}

// ---- Window operations ------------------------------------------------------

void GtkShell::on_pet_realize(GtkWidget*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  shell->set_click_through(shell->pet_click_through_);
}

void GtkShell::set_click_through(bool on) {
  pet_click_through_ = on;
  if (!pet_ || !pet_->window) return;
  // An empty input shape lets every pointer event fall through to what lies
  // beneath; no shape restores normal input. GTK re-applies it on realize.
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(pet_->window), empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(pet_->window), nullptr);
  }
}

void GtkShell::apply_pet_window_settings(const AppSettings& settings) {
  assert_main_thread();
  if (!pet_ || !pet_->window) return;
  GtkWidget* window = GTK_WIDGET(pet_->window);
  if (settings.pet_visible) {
    gtk_widget_show(window);
  } else {
    gtk_widget_hide(window);
  }
  gtk_window_set_keep_above(pet_->window, settings.pet_always_on_top);
  set_click_through(settings.pet_click_through);
}

void GtkShell::place_pet_bottom_right() {
  assert_main_thread();
  if (!pet_ || !pet_->window) return;
  GtkWidget* widget = GTK_WIDGET(pet_->window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget),
                                                          gdk_window);
  if (!monitor) return;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  gint width = 0, height = 0;
  gtk_window_get_size(pet_->window, &width, &height);
  const auto at = pet_window::bottom_right_position(
      scale, {geometry.width * scale, geometry.height * scale},
      pet_window::Size{width * scale, height * scale});
  gtk_window_move(pet_->window, at.x / scale, at.y / scale);
}

void GtkShell::resize_pet_window(double width, double height) {
  assert_main_thread();
  if (!pet_ || !pet_->window) return;
  GtkWidget* widget = GTK_WIDGET(pet_->window);
  const int scale = scale_of(widget);
  gint x = 0, y = 0, cw = 0, ch = 0;
  gtk_window_get_position(pet_->window, &x, &y);
  gtk_window_get_size(pet_->window, &cw, &ch);
  std::optional<pet_window::Rect> bounds;
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) {
    if (GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window)) {
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      bounds = pet_window::Rect{g.x * scale, g.y * scale, g.width * scale, g.height * scale};
    }
  }
  const auto plan = pet_window::plan_resize(width, height, scale, {x * scale, y * scale},
                                            {cw * scale, ch * scale}, bounds);
  if (!plan) return;
  const auto resize = [&] {
    fix_size(pet_->window, plan->size.width / scale, plan->size.height / scale);
  };
  const auto move = [&] {
    gtk_window_move(pet_->window, plan->position.x / scale, plan->position.y / scale);
  };
  if (plan->resize_first) {
    resize();
    move();
  } else {
    move();
    resize();
  }
}

void GtkShell::show_dashboard() {
  assert_main_thread();
  if (!dashboard_ || !dashboard_->window) return;
  gtk_widget_show(GTK_WIDGET(dashboard_->window));
  gtk_window_deiconify(dashboard_->window);
  gtk_window_present_with_time(dashboard_->window, gtk_get_current_event_time());
  emit("dashboard-visibility", "true");
}

// ---- Test hook ----------------------------------------------------------------

namespace {
// Test hook: the longest the main loop went between two runs of a 5 ms timer
// since the last probe stage was asked for (reported with each stage).
int64_t g_last_tick_us = 0;
int64_t g_longest_gap_us = 0;
}  // namespace

gboolean GtkShell::tick_main_loop(gpointer) {
  const int64_t now = g_get_monotonic_time();
  if (g_last_tick_us != 0) g_longest_gap_us = std::max(g_longest_gap_us, now - g_last_tick_us);
  g_last_tick_us = now;
  return G_SOURCE_CONTINUE;
}

void GtkShell::probe_pages(page_probe::Stage stage) {
  g_longest_gap_us = 0;
  for (PageWindow* page : {pet_.get(), dashboard_.get()}) {
    if (page && page->view && page->loaded_once) run_probe(*page, stage);
  }
}

// The test asks for a stage by writing its name to <probe file>.request.
// Not a signal: JavaScriptCore suspends threads for garbage collection with
// SIGUSR1, and a GLib handler on it hangs the collector.
gboolean GtkShell::poll_probe_request(gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const std::string request = shell->options_.probe_file.string() + ".request";
  gchar* text = nullptr;
  if (!g_file_get_contents(request.c_str(), &text, nullptr, nullptr)) return G_SOURCE_CONTINUE;
  g_unlink(request.c_str());
  const std::string stage = g_strstrip(text);
  g_free(text);
  if (stage == page_probe::stage_name(page_probe::Stage::kEvents)) {
    shell->probe_pages(page_probe::Stage::kEvents);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kFiles)) {
    shell->probe_pages(page_probe::Stage::kFiles);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kUpdate)) {
    shell->probe_pages(page_probe::Stage::kUpdate);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kChat)) {
    shell->probe_pages(page_probe::Stage::kChat);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kClipboard)) {
    shell->probe_pages(page_probe::Stage::kClipboard);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kFlood)) {
    shell->probe_pages(page_probe::Stage::kFlood);
  }
  return G_SOURCE_CONTINUE;
}

void GtkShell::run_probe(PageWindow& page, page_probe::Stage stage) {
  const double ms = (g_get_monotonic_time() - options_.started_us) / 1000.0;
  const int64_t started_at_ms = options_.started_wall_us / 1000;
  page_probe::run(page.view, stage, [path = options_.probe_file, label = page.label, ms,
                                     started_at_ms, stage](std::string report) {
    Json line = Json::object();
    line["view"] = label;
    line["stage"] = page_probe::stage_name(stage);
    line["msSinceStart"] = ms;
    line["startedAt"] = started_at_ms;
    line["report"] = Json::parse(report, nullptr, false);
    line["mainLoopLongestGapMs"] = g_longest_gap_us / 1000.0;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fputs((to_json_text(line) + "\n").c_str(), f);
      std::fclose(f);
    }
  });
}

}  // namespace kittora
