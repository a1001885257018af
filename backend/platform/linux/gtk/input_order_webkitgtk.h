#pragma once
// Keeps a web view's keyboard and mouse input in the order the user gave it.
//
// WebKitGTK hands key events to the web process one at a time, each once the
// page has handled the one before, but mouse buttons go on their own. A click
// made while typed keys still wait for a busy page reaches the page first, and
// the focus it moves takes the keys still waiting: typing an address fast and
// clicking the next field at once put the address's end into that field.
//
// So a button press made while keys may be on their way is held, with every
// event after it, until the page has had all the keys handed to WebKit before
// it (shell/key_order.h decides); then they go to WebKit in their order. The
// page counts the key events it got in a script world of our own (trusted
// ones only) and is asked for the count while events are held. A key press
// the page leaves unhandled comes back from WebKit through the window (its
// hand-over to the widgets around the view); it passes untouched and uncounted.
//
// Thread: main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "shell/key_order.h"

namespace kittora {

class InputOrder {
 public:
  // Adds the counting script to `content` (the view's content manager, which
  // keeps it) and watches the view's input; holds a reference to the view.
  InputOrder(WebKitWebView* view, WebKitUserContentManager* content);
  // Drops what it holds.
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // A new document (or none, its process ended): its count starts at zero;
  // anything held goes to WebKit now.
  void page_changed();

 private:
  static gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data);
  static void on_count(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_ask_again(gpointer data);

  gboolean take(GdkEvent* event);
  bool is_forward(const GdkEvent* event);
  void handed_over(const GdkEvent* event);
  void ask();
  void counted(int64_t seen);
  // Hands the held events to WebKit in order, up to a later press that must
  // wait for the keys handed over before it (all of them with `all`).
  void release(bool all);

  struct PassedKey {
    guint32 time;
    guint16 keycode;
    guint state;
    guint keyval;
  };

  WebKitWebView* view_;
  GCancellable* cancellable_;
  KeyOrder order_;
  std::deque<GdkEvent*> held_;
  // Key presses handed to WebKit lately: one the page leaves unhandled comes
  // back through the window (WebKit's forward to the widgets around it), and
  // is then neither a new key nor one to hold.
  std::deque<PassedKey> passed_;
  bool asking_ = false;
  bool replaying_ = false;
  guint ask_source_ = 0;
};

}  // namespace kittora
