// The X11 focus source as the hook thread runs it: X11FocusTracker inside
// the XInput2 listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "input_hook/handlers.h"
#include "platform/linux/x11/input_xi2.h"
#include "platform/linux/x11/x11_test_support.h"

// X headers last: they define macros (None, Bool, Status) that clash with
// the test framework and the result type.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace kittora {
namespace {

using x11test::Log;

class FocusSink : public InputEventSink {
 public:
  void key_down(uint32_t vk) override { log.add("down " + std::to_string(vk)); }
  void key_up(uint32_t) override {}
  void mouse_move(int32_t, int32_t) override {}
  void mouse_action(std::string_view, int32_t) override {}
  void mouse_up(std::string_view) override {}
  void screen_size(int32_t, int32_t) override {}
  void focus_changed(std::string_view program) override { log.add("focus " + std::string(program)); }
  Log log;
};

// The test plays the window manager: it makes windows of its own and sets
// the root's _NET_ACTIVE_WINDOW as a manager does when one gets the focus.
class X11Focus : public testing::Test {
 protected:
  void SetUp() override {
    KITTORA_REQUIRE_X_DISPLAY();
    display_lock = std::make_unique<x11test::ExclusiveDisplay>();
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    root = DefaultRootWindow(dpy);
    active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    // What a manager left behind from another test must not show.
    XDeleteProperty(dpy, root, active);
    XSync(dpy, False);
  }
  void TearDown() override {
    stop();
    if (dpy != nullptr) {
      XDeleteProperty(dpy, root, active);
      XCloseDisplay(dpy);
    }
  }
  void start(bool report_focus) {
    auto created = Xi2InputListener::create(sink, nullptr, report_focus);
    ASSERT_TRUE(created.ok()) << created.error();
    listener = std::move(created).value();
    thread = std::thread([this] { listener->run(); });
  }
  void stop() {
    if (!listener) return;
    listener->stop();
    thread.join();
    listener.reset();
  }
  Window window(const char* instance, const char* klass) {
    Window w = XCreateSimpleWindow(dpy, root, 10, 10, 100, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(klass)};
    XSetClassHint(dpy, w, &hint);
    XSync(dpy, False);
    return w;
  }
  void make_active(Window w) {
    const unsigned long value = w;
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(dpy);
  }
  void press_a() {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_a), True, CurrentTime);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_a), False, CurrentTime);
    XFlush(dpy);
  }

  std::unique_ptr<x11test::ExclusiveDisplay> display_lock;
  Display* dpy = nullptr;
  Window root = 0;
  Atom active = 0;
  FocusSink sink;
  std::unique_ptr<Xi2InputListener> listener;
  std::thread thread;
};

TEST_F(X11Focus, TheProgramInFrontIsTheActiveWindowsClassReadOnEachChangeOnly) {
  const Window editor = window("kittora-editor", "KittoraEditor");
  const Window terminal = window("kittora-term", "KittoraTerm");
  const Window unnamed = window("only-instance", "");
  make_active(editor);
  start(true);
  // Read at start, then on every change of the property, in order with the keys.
  ASSERT_TRUE(sink.log.wait_for_line("focus KittoraEditor"));
  EXPECT_TRUE(focus_source_running());
  press_a();
  ASSERT_TRUE(sink.log.wait_for_line("down 65"));
  make_active(terminal);
  ASSERT_TRUE(sink.log.wait_for_line("focus KittoraTerm"));
  make_active(terminal);  // the same window again: nothing new to say
  make_active(unnamed);
  ASSERT_TRUE(sink.log.wait_for_line("focus only-instance"));
  XDeleteProperty(dpy, root, active);
  XFlush(dpy);
  ASSERT_TRUE(sink.log.wait_for_line("focus "));
  XDestroyWindow(dpy, editor);
  XSync(dpy, False);
  make_active(editor);  // a window gone by the time it is read names nothing
  make_active(terminal);
  ASSERT_TRUE(sink.log.wait_for([](const std::vector<std::string>& ls) {
    return std::count(ls.begin(), ls.end(), "focus KittoraTerm") == 2;
  }));
  EXPECT_EQ(sink.log.lines(),
            (std::vector<std::string>{"focus KittoraEditor", "down 65", "focus KittoraTerm", "focus only-instance",
                                      "focus ", "focus KittoraTerm"}));
  // Stopping says no program is known.
  stop();
  EXPECT_EQ(sink.log.lines().back(), "focus ");
  EXPECT_FALSE(focus_source_running());
}

TEST_F(X11Focus, WithoutFocusReportingNothingIsSaid) {
  const Window editor = window("kittora-editor", "KittoraEditor");
  make_active(editor);
  start(false);
  press_a();
  ASSERT_TRUE(sink.log.wait_for_line("down 65"));
  make_active(window("kittora-term", "KittoraTerm"));
  press_a();
  ASSERT_TRUE(sink.log.wait_for([](const std::vector<std::string>& ls) { return ls.size() == 2; }));
  EXPECT_EQ(sink.log.lines(), (std::vector<std::string>{"down 65", "down 65"}));
  EXPECT_FALSE(focus_source_running());
}

}  // namespace
}  // namespace kittora
