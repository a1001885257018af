#include "platform/linux/gtk/shell_webkitgtk.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "models/settings.h"
#include "pet_window/pet_window.h"
#include "platform/linux/gtk/dialogs_gtk.h"
#include "platform/linux/gtk/input_order_webkitgtk.h"
#include "shell/app_uri.h"
#include "shell/bridge_message.h"
#include "shell/bridge_text.h"

namespace kittora {
namespace {

constexpr const char* kTitle = "Nimbi";
constexpr const char* kResourcePrefix = "/io/kittora/Kittora/web";
constexpr const char* kHandlerName = "kittora";
constexpr int kDashboardWidth = 1160, kDashboardHeight = 790;
constexpr int kDashboardMinWidth = 960, kDashboardMinHeight = 680;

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

// A click often changes what lies under the pointer (an overlay opens, a
// button is swapped, the pet's window grows), but the page names the element
// under the pointer only as of the last move, and GTK shows that name again
// whenever it asks anew (a resize does). So no tooltip is shown from a press
// until the pointer really moves: a few pixels on the screen (a window
// growing under a still pointer is no move). WebKit then answers with the
// element it sees under the pointer by then.
struct TooltipHold {
  bool held = false;
  double x = 0, y = 0;  // the press, in root coordinates
};

constexpr double kTooltipReturnPx = 4;

gboolean hold_tooltip_on_press(GtkWidget* view, GdkEventButton* press, gpointer data) {
  auto* hold = static_cast<TooltipHold*>(data);
  *hold = {true, press->x_root, press->y_root};
  gtk_widget_trigger_tooltip_query(view);  // hides the one shown
  return FALSE;  // the page gets the press as always
}

gboolean release_tooltip_on_move(GtkWidget*, GdkEventMotion* motion, gpointer data) {
  auto* hold = static_cast<TooltipHold*>(data);
  if (hold->held &&
      std::hypot(motion->x_root - hold->x, motion->y_root - hold->y) >= kTooltipReturnPx) {
    hold->held = false;
  }
  return FALSE;
}

// Runs before WebKit's own answer, which it keeps from running while held.
gboolean hold_tooltip_query(GtkWidget* view, gint, gint, gboolean keyboard, GtkTooltip*,
                            gpointer data) {
  if (static_cast<TooltipHold*>(data)->held && !keyboard) {
    g_signal_stop_emission_by_name(view, "query-tooltip");
  }
  return FALSE;
}

// Where the primary button went down, in root coordinates. The page asks for
// a window drag only after the pointer has moved a few pixels with the button
// held, and its request arrives later still; a mover started from the pointer
// as it is by then leaves the window that far behind it for the whole drag.
// Started from the press instead, the window keeps the place under the
// pointer that was pressed.
struct PrimaryPress {
  bool held = false;
  double x = 0, y = 0;
};

gboolean remember_primary_press(GtkWidget*, GdkEventButton* press, gpointer data) {
  if (press->type == GDK_BUTTON_PRESS && press->button == GDK_BUTTON_PRIMARY) {
    *static_cast<PrimaryPress*>(data) = {true, press->x_root, press->y_root};
  }
  return FALSE;
}

gboolean forget_primary_press(GtkWidget*, GdkEventButton* release, gpointer data) {
  if (release->button == GDK_BUTTON_PRIMARY) static_cast<PrimaryPress*>(data)->held = false;
  return FALSE;
}

// Answers a request of our scheme with what the core made of it.
void finish(WebKitURISchemeRequest* request, Response response) {
  auto* owner = new std::shared_ptr<const void>(std::move(response.body.owner));
  GBytes* bytes = g_bytes_new_with_free_func(
      response.body.data ? response.body.data : "", response.body.size,
      [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); }, owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

struct GtkShell::PageWindow {
  GtkShell* shell = nullptr;
  PageId id = PageId::kPet;
  GtkWindow* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::unique_ptr<InputOrder> input_order;
  bool loaded_once = false;
  bool unloaded = false;  // its web process was ended; the next load brings one back
  TooltipHold tooltip;
  PrimaryPress press;
};

std::unique_ptr<GtkShell> GtkShell::create(GtkShellOptions options) {
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(options)));
  shell->build_context();
  shell->pet_ = shell->build_window(PageId::kPet);
  shell->dashboard_ = shell->build_window(PageId::kDashboard);
  shell->place_pet_bottom_right();
  return shell;
}

GtkShell::GtkShell(GtkShellOptions options)
    : options_(std::move(options)), core_(std::make_unique<ShellCore>(*this)) {}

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
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
        // A reference held until answered: made answers come later.
        g_object_ref(request);
        std::shared_ptr<WebKitURISchemeRequest> held(request, [](WebKitURISchemeRequest* r) {
          g_object_unref(r);
        });
        shell->core_->handle_resource(uri ? uri : "", page_uri ? page_uri : "",
                                      [held](Response response) {
                                        finish(held.get(), std::move(response));
                                      });
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_uri::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_uri::kScheme);
}

std::unique_ptr<GtkShell::PageWindow> GtkShell::build_window(PageId id) {
  auto page = std::make_unique<PageWindow>();
  page->shell = this;
  page->id = id;
  const bool is_pet = id == PageId::kPet;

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
  // Without compositing the page is drawn by the CPU and the cat's WebGL
  // frame is read back into it (see gl_compositing_allowed for which view).
  if (!(is_pet ? options_.pet_gl_compositing : options_.dashboard_gl_compositing)) {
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
  page->input_order = std::make_unique<InputOrder>(page->view, page->content);
  g_signal_connect(page->view, "decide-policy", G_CALLBACK(on_decide_policy), page.get());
  g_signal_connect(page->view, "load-changed", G_CALLBACK(on_load_changed), page.get());
  g_signal_connect(page->view, "button-press-event", G_CALLBACK(hold_tooltip_on_press),
                   &page->tooltip);
  g_signal_connect(page->view, "motion-notify-event", G_CALLBACK(release_tooltip_on_move),
                   &page->tooltip);
  g_signal_connect(page->view, "query-tooltip", G_CALLBACK(hold_tooltip_query), &page->tooltip);
  g_signal_connect(page->view, "button-press-event", G_CALLBACK(remember_primary_press),
                   &page->press);
  g_signal_connect(page->view, "button-release-event", G_CALLBACK(forget_primary_press),
                   &page->press);
  g_signal_connect(page->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   page.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page->view));
  gtk_widget_show(GTK_WIDGET(page->view));
  gtk_widget_realize(window);

  return page;
}

void GtkShell::start(std::vector<const CommandTable*> tables) {
  core_->set_render_quality(options_.render_quality);
  core_->start(std::move(tables));
  if (!options_.probe_file.empty()) {
    g_timeout_add(100, poll_probe_request, this);
    g_timeout_add(5, tick_main_loop, nullptr);
  }
}

void GtkShell::shut_down() {
  for (auto* page : {pet_.get(), dashboard_.get()}) {
    if (page) page->input_order.reset();  // lets go of its view and drops what it held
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

// ---- Pages and the bridge ---------------------------------------------------

void GtkShell::post_to_main(std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  // Thread-safe: wakes the main loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* held = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(0, delay.count())),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkShell::load_page(PageId id, const std::string& url) {
  page(id).unloaded = false;
  if (WebKitWebView* view = page(id).view) webkit_web_view_load_uri(view, url.c_str());
}

void GtkShell::reload_page(PageId id) {
  if (WebKitWebView* view = page(id).view) webkit_web_view_reload(view);
}

void GtkShell::unload_page(PageId id) {
  // Each view has a web process of its own: ending it gives back all the
  // page held. The view loads into a new one on its next load.
  if (WebKitWebView* view = page(id).view) {
    page(id).unloaded = true;
    webkit_web_view_terminate_web_process(view);
  }
}

std::string GtkShell::page_address(PageId id) {
  const char* uri = page(id).view ? webkit_web_view_get_uri(page(id).view) : nullptr;
  return uri ? uri : "";
}

std::optional<Bytes> GtkShell::embedded_file(std::string_view file) {
  GBytes* bytes = g_resources_lookup_data((std::string(kResourcePrefix) + std::string(file)).c_str(),
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return Bytes{data, size, std::shared_ptr<const void>(bytes, [](const void* b) {
                 g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b)));
               })};
}

void GtkShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                 gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_json(value, 0);
  std::string message = text ? text : "";
  g_free(text);
  // The id read on its own, so a request that cannot be read is still answered.
  std::optional<Json> id;
  if (jsc_value_is_object(value)) {
    JSCValue* id_value = jsc_value_object_get_property(value, "id");
    if (gchar* id_text = id_value ? jsc_value_to_json(id_value, 0) : nullptr) {
      // Read with the requests' own depth bound: an id nested too deep is
      // no id to answer.
      if (BridgeMessage read = parse_bridge_message(id_text); !read.too_deep) id = std::move(read.json);
      g_free(id_text);
    }
    if (id_value) g_object_unref(id_value);
  }
  try {
    page->shell->core_->handle_request(page->id, message, id);
  } catch (const std::exception&) {
    // A fault in one request must not take the main loop down with it.
  }
}

void GtkShell::deliver(PageId id, const std::string& batch_json) {
  WebKitWebView* view = page(id).view;
  if (!view || page(id).unloaded) return;  // nobody there to take it
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "batch", g_variant_new_string(batch_json.c_str()));
  // WebKit only reads the arguments: a floating variant handed over would
  // never be freed, and every event and answer would leak its text.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1, arguments, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

// ---- Navigation and page life ---------------------------------------------

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* page = static_cast<PageWindow*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool stay = page->shell->core_->allow_navigation(
      uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      webkit_navigation_action_is_user_gesture(action));
  if (stay) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkShell::open_external(const std::string& url) {
  g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed, not finished: a page whose subresources keep loading is
  // still a page that runs.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* page = static_cast<PageWindow*>(data);
  if (page->input_order) page->input_order->page_changed();
  GtkShell* shell = page->shell;
  const bool first = !page->loaded_once;
  page->loaded_once = true;
  if (first && !shell->options_.probe_file.empty()) shell->run_probe(*page, page_probe::Stage::kLoad);
  shell->core_->on_page_loaded(page->id);
}

void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  if (page->input_order) page->input_order->page_changed();
  page->shell->core_->on_page_ended(
      page->id, reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? PageEnd::kByUs
                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::kOverMemoryLimit
                                                                     : PageEnd::kCrashed);
}

void GtkShell::log(LogLevel level, const std::string& message) {
  g_log("Kittora", level == LogLevel::kDebug ? G_LOG_LEVEL_DEBUG : G_LOG_LEVEL_WARNING, "%s",
        message.c_str());
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  // TRUE keeps the window: the core hid it.
  return page->shell->core_->on_close_request(page->id) ? FALSE : TRUE;
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    page->shell->core_->on_maximized_changed(
        page->id, (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* page = static_cast<PageWindow*>(data);
  page->window = nullptr;
  page->view = nullptr;
}

// ---- Window operations ------------------------------------------------------

void GtkShell::show_window(PageId id) {
  GtkWindow* window = page(id).window;
  if (!window) return;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, gtk_get_current_event_time());
}

void GtkShell::hide_window(PageId id) {
  if (GtkWindow* window = page(id).window) gtk_widget_hide(GTK_WIDGET(window));
}

void GtkShell::minimize_window(PageId id) {
  if (GtkWindow* window = page(id).window) gtk_window_iconify(window);
}

void GtkShell::toggle_maximize_window(PageId id) {
  GtkWindow* window = page(id).window;
  if (!window) return;
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

bool GtkShell::is_window_maximized(PageId id) {
  GtkWindow* window = page(id).window;
  return window && gtk_window_is_maximized(window);
}

void GtkShell::request_window_close(PageId id) {
  // The window manager's path: delete-event, then the core's policy.
  if (GtkWindow* window = page(id).window) gtk_window_close(window);
}

void GtkShell::start_window_drag(PageId id) {
  PageWindow& page = this->page(id);
  if (!page.window) return;
    // The page asks while the primary button is held; the drag follows the
    // pointer from the press (see PrimaryPress) until the button is released.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(page.window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const bool from_press = page.press.held;
    page.press.held = false;  // the mover keeps the pointer: its release never comes here
    gtk_window_begin_move_drag(page.window, GDK_BUTTON_PRIMARY,
                               from_press ? static_cast<gint>(std::lround(page.press.x)) : x,
                               from_press ? static_cast<gint>(std::lround(page.press.y)) : y,
                               GDK_CURRENT_TIME);
    // A window manager keeps the pointer until the button goes up, so the
    // page never sees that release and would take the next press for part of
    // the held one (the first click after a drag was lost): tell it now.
    if (GdkWindow* view_window = gtk_widget_get_window(GTK_WIDGET(page.view))) {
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
      gtk_widget_event(GTK_WIDGET(page.view), release);
      gdk_event_free(release);
    }
}

void GtkShell::run_file_dialog(PageId parent, const FileDialogRequest& request,
                               std::function<void(std::optional<std::string> path)> done) {
  run_file_dialog_gtk(page(parent).window, request, std::move(done));
}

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
    // An unloaded page is left alone: a script run in it would start a web process for it.
    if (page && page->view && page->loaded_once && !page->unloaded) run_probe(*page, stage);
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
  } else if (stage == page_probe::stage_name(page_probe::Stage::kTodo)) {
    shell->probe_pages(page_probe::Stage::kTodo);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kLocked)) {
    shell->probe_pages(page_probe::Stage::kLocked);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kUnlocked)) {
    shell->probe_pages(page_probe::Stage::kUnlocked);
  } else if (stage == page_probe::stage_name(page_probe::Stage::kFields)) {
    shell->probe_pages(page_probe::Stage::kFields);
  }
  return G_SOURCE_CONTINUE;
}

void GtkShell::run_probe(PageWindow& page, page_probe::Stage stage) {
  const double ms = (g_get_monotonic_time() - options_.started_us) / 1000.0;
  const int64_t started_at_ms = options_.started_wall_us / 1000;
  page_probe::run(page.view, stage, [path = options_.probe_file, label = std::string(page_label(page.id)), ms,
                                     started_at_ms, stage](std::string report) {
    Json line = Json::object();
    line["view"] = label;
    line["stage"] = page_probe::stage_name(stage);
    line["msSinceStart"] = ms;
    line["startedAt"] = started_at_ms;
    line["report"] = Json::parse(report, nullptr, false);
    line["mainLoopLongestGapMs"] = g_longest_gap_us / 1000.0;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
      std::fputs((json_text(line) + "\n").c_str(), f);
      std::fclose(f);
    }
  });
}

}  // namespace kittora
