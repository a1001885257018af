#include "platform/linux/x11/paste_x11.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_test_support.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
// Xlib's Status macro would hide the result type.
#undef Status

namespace kittora {
namespace {

using x11test::sh;

// A program of the test's own: a window that reports each key it gets and,
// on a paste keystroke, what the CLIPBOARD holds ("got:TEXT").
class PasteProbe {
 public:
  explicit PasteProbe(const char* window_class) : dpy_(x11::open_worker_display(nullptr)) {
    Display* d = dpy_.get();
    win_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 300, 200, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("probe"), const_cast<char*>(window_class)};
    XSetClassHint(d, win_, &hint);
    XSelectInput(d, win_, KeyPressMask | PropertyChangeMask | FocusChangeMask);
    XMapRaised(d, win_);
    XSync(d, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PasteProbe() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(dpy_.get(), win_);
    XSync(dpy_.get(), False);
  }
  unsigned long window() const { return win_; }
  x11test::Log log;

 private:
  void run() {
    Display* d = dpy_.get();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom prop = XInternAtom(d, "PROBE_PASTE", False);
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == FocusIn) log.add("focus");
        if (ev.type == KeyPress) {
          const KeySym sym = XLookupKeysym(&ev.xkey, 0);
          const bool ctrl_v = sym == XK_v && (ev.xkey.state & ControlMask);
          const bool shift_insert = sym == XK_Insert && (ev.xkey.state & ShiftMask);
          if (ctrl_v) log.add("key:ctrl+v");
          if (shift_insert) log.add("key:shift+Insert");
          if (ctrl_v || shift_insert) XConvertSelection(d, clipboard, utf8, prop, win_, ev.xkey.time);
        }
        if (ev.type == SelectionNotify && ev.xselection.property != None) {
          Atom type;
          int format;
          unsigned long items, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, win_, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &items, &after, &data);
          log.add("got:" + std::string(reinterpret_cast<char*>(data), items));
          XFree(data);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  x11::DisplayHandle dpy_;
  Window win_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Another window takes the focus, as the picker does.
void focus_elsewhere(Display* d, Window other) {
  XMapRaised(d, other);
  XSync(d, False);
  for (int i = 0; i < 200; ++i) {
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    if (focus == other) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct PasteCase {
  const char* window_class;
  const char* keystroke;
};

class PasteIntoWindow : public testing::TestWithParam<PasteCase> {};

TEST_P(PasteIntoWindow, GivesTheFocusBackAndPastesWithItsKeystroke) {
  KITTORA_REQUIRE_X_DISPLAY();
  x11test::ExclusiveDisplay exclusive;
  // xclip stays behind to serve the selection: it must not hold the test's
  // output open, or the test runner waits for it until its time-out.
  ASSERT_EQ(sh("printf 'from the history' | xclip -selection clipboard -i >/dev/null 2>&1"), 0);
  PasteProbe probe(GetParam().window_class);
  x11::DisplayHandle d = x11::open_worker_display(nullptr);
  const Window picker = XCreateSimpleWindow(d.get(), DefaultRootWindow(d.get()), 10, 10, 50, 50, 0, 0, 0);
  focus_elsewhere(d.get(), picker);

  ASSERT_TRUE(paste_into_window(probe.window()).ok());
  EXPECT_TRUE(probe.log.wait_for_line(std::string("key:") + GetParam().keystroke));
  EXPECT_TRUE(probe.log.wait_for_line("got:from the history"));
  XDestroyWindow(d.get(), picker);
  XSync(d.get(), False);
}

INSTANTIATE_TEST_SUITE_P(Table, PasteIntoWindow,
                         testing::Values(PasteCase{"KittoraProbe", "ctrl+v"}, PasteCase{"XTerm", "shift+Insert"}));

TEST(PasteIntoWindowFailures, AWindowThatIsGoneIsReportedInChinese) {
  KITTORA_REQUIRE_X_DISPLAY();
  const Status s = paste_into_window(0x7ffffff);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("已复制，按 Ctrl+V 粘贴"), std::string::npos) << s.error();
}

class PasteHotkey : public testing::TestWithParam<const char*> {};

TEST_P(PasteHotkey, FiresWithAndWithoutTheLocks) {
  KITTORA_REQUIRE_X_DISPLAY();
  x11test::ExclusiveDisplay exclusive;
  x11test::Log presses;
  auto hotkey = X11PasteHotkey::start(PasteShortcut{true, true, false, false, "V"},
                                      [&presses](unsigned long) { presses.add("press"); });
  ASSERT_TRUE(hotkey.ok()) << hotkey.error();
  const std::string lock = GetParam();
  if (!lock.empty()) ASSERT_EQ(sh("xdotool key " + lock), 0);
  ASSERT_EQ(sh("xdotool key ctrl+shift+v"), 0);
  EXPECT_TRUE(presses.wait_for_line("press"));
  if (!lock.empty()) sh("xdotool key " + lock);  // back off
}

INSTANTIATE_TEST_SUITE_P(Table, PasteHotkey, testing::Values("", "Num_Lock", "Caps_Lock"));

TEST(PasteHotkeyClash, AShortcutAnotherProgramHoldsIsReported) {
  KITTORA_REQUIRE_X_DISPLAY();
  x11test::ExclusiveDisplay exclusive;
  x11::DisplayHandle other = x11::open_worker_display(nullptr);
  Display* o = other.get();
  const KeyCode v = XKeysymToKeycode(o, XK_v);
  XGrabKey(o, v, ControlMask | ShiftMask, DefaultRootWindow(o), False, GrabModeAsync, GrabModeAsync);
  XSync(o, False);
  auto hotkey = X11PasteHotkey::start(PasteShortcut{true, true, false, false, "V"}, [](unsigned long) {});
  ASSERT_FALSE(hotkey.ok());
  EXPECT_NE(hotkey.error().find("已被其他程序占用"), std::string::npos) << hotkey.error();
  // Once the other program lets go, ours takes it.
  XUngrabKey(o, v, ControlMask | ShiftMask, DefaultRootWindow(o));
  XSync(o, False);
  EXPECT_TRUE(X11PasteHotkey::start(PasteShortcut{true, true, false, false, "V"}, [](unsigned long) {}).ok());
}

}  // namespace
}  // namespace kittora
