#include "platform/linux/gtk/input_order_webkitgtk.h"

namespace kittora {
namespace {

constexpr const char* kWorld = "kittora-input-order";

// Runs before any page script, so no listener of the page can stop the count.
constexpr const char* kCountScript = R"JS((() => {
  let seen = 0;
  const count = (event) => { if (event.isTrusted) seen++; };
  addEventListener('keydown', count, true);
  addEventListener('keyup', count, true);
  globalThis.kittoraKeysSeen = () => seen;
})();)JS";

constexpr guint kAskEveryMs = 4;
// A burst this long is let through rather than stored without end.
constexpr size_t kMaxHeld = 512;
constexpr size_t kMaxPassed = 64;

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

}  // namespace

InputOrder::InputOrder(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), cancellable_(g_cancellable_new()) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kCountScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Ahead of WebKit's own handlers: these signals run the class handler last.
  for (const char* signal : {"key-press-event", "key-release-event", "button-press-event", "button-release-event",
                             "motion-notify-event", "scroll-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(on_event), this);
  }
}

InputOrder::~InputOrder() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (ask_source_) g_source_remove(ask_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
  for (GdkEvent* event : held_) gdk_event_free(event);
  g_object_unref(view_);
}

void InputOrder::page_changed() {
  release(true);
  order_.page_changed();
}

gboolean InputOrder::on_event(GtkWidget*, GdkEvent* event, gpointer data) {
  return static_cast<InputOrder*>(data)->take(event);
}

// TRUE keeps the event from WebKit (it is held); FALSE lets it through.
gboolean InputOrder::take(GdkEvent* event) {
  if (replaying_ || is_forward(event)) return FALSE;
  if (held_.empty()) {
    if (event->type != GDK_BUTTON_PRESS || !order_.hold_press(g_get_monotonic_time())) {
      handed_over(event);
      return FALSE;
    }
    held_.push_back(gdk_event_copy(event));
    // An answer still on its way serves this hold as well.
    if (!asking_) ask();
    return TRUE;
  }
  held_.push_back(gdk_event_copy(event));
  if (held_.size() >= kMaxHeld) release(true);
  return TRUE;
}

bool InputOrder::is_forward(const GdkEvent* event) {
  if (event->type != GDK_KEY_PRESS) return false;
  const GdkEventKey& key = event->key;
  for (auto it = passed_.begin(); it != passed_.end(); ++it) {
    if (it->time == key.time && it->keycode == key.hardware_keycode && it->state == key.state &&
        it->keyval == key.keyval) {
      passed_.erase(it);
      return true;
    }
  }
  return false;
}

void InputOrder::handed_over(const GdkEvent* event) {
  if (!is_key(event)) return;
  order_.key_sent();
  if (event->type != GDK_KEY_PRESS) return;
  passed_.push_back({event->key.time, event->key.hardware_keycode, event->key.state, event->key.keyval});
  if (passed_.size() > kMaxPassed) passed_.pop_front();
}

void InputOrder::ask() {
  asking_ = true;
  webkit_web_view_evaluate_javascript(view_, "kittoraKeysSeen()", -1, kWorld, nullptr, cancellable_, on_count,
                                      this);
}

void InputOrder::on_count(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // Cancelled: the keeper is gone. Otherwise the page has no count yet (it
    // is loading), and what is held cannot be waited for.
    if (!cancelled) static_cast<InputOrder*>(data)->counted(-1);
    return;
  }
  const double seen = jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
  g_object_unref(value);
  static_cast<InputOrder*>(data)->counted(static_cast<int64_t>(seen));
}

void InputOrder::counted(int64_t seen) {
  asking_ = false;
  if (held_.empty()) return;
  if (order_.may_release(seen, g_get_monotonic_time())) {
    release(false);
  } else {
    ask_source_ = g_timeout_add(kAskEveryMs, on_ask_again, this);
  }
}

gboolean InputOrder::on_ask_again(gpointer data) {
  auto* self = static_cast<InputOrder*>(data);
  self->ask_source_ = 0;
  if (!self->held_.empty() && !self->asking_) self->ask();
  return G_SOURCE_REMOVE;
}

void InputOrder::release(bool all) {
  if (ask_source_) {
    g_source_remove(ask_source_);
    ask_source_ = 0;
  }
  replaying_ = true;
  bool first = true;
  while (!held_.empty()) {
    GdkEvent* event = held_.front();
    // The press waited for goes; a later one waits for the keys replayed
    // before it, as it would have had it come now.
    if (!all && !first && event->type == GDK_BUTTON_PRESS && order_.hold_press(g_get_monotonic_time())) break;
    first = false;
    held_.pop_front();
    handed_over(event);
    gtk_widget_event(GTK_WIDGET(view_), event);
    gdk_event_free(event);
  }
  replaying_ = false;
  if (!held_.empty() && !asking_) ask();
}

}  // namespace kittora
