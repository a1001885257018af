#include "platform/linux/evdev/evdev_input.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would rename what gtest declares.
#include <X11/XKBlib.h>
#include <poll.h>

#include <chrono>
#include <ostream>

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_test_support.h"

namespace kittora {

void PrintTo(const DesktopKeyboard& k, std::ostream* os) {
  *os << (k.repeat ? "repeat " : "no repeat ") << k.repeat_delay.count() << "ms/" << k.repeat_interval.count()
      << "ms group " << k.group;
}

namespace {

using namespace std::chrono_literals;

// What the watcher reports once its descriptor has said so, within three seconds.
DesktopKeyboard settle(DesktopKeyboardWatcher& watcher, const DesktopKeyboard& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  DesktopKeyboard now = watcher.read();
  while (!(now == wanted) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{watcher.fd(), POLLIN, 0};
    poll(&p, 1, 100);
    now = watcher.read();
  }
  return now;
}

TEST(DesktopKeyboardX11, FollowsTheServersRepeatSettingsAndActiveLayout) {
  KITTORA_REQUIRE_X_DISPLAY();
  x11test::ExclusiveDisplay exclusive;
  ASSERT_EQ(x11test::sh("setxkbmap -layout us,fr"), 0);
  x11::DisplayHandle dpy = x11::open_worker_display(nullptr);
  ASSERT_TRUE(dpy);
  XkbChangeEnabledControls(dpy.get(), XkbUseCoreKbd, XkbRepeatKeysMask, XkbRepeatKeysMask);
  XkbSetAutoRepeatRate(dpy.get(), XkbUseCoreKbd, 300, 50);
  XkbLockGroup(dpy.get(), XkbUseCoreKbd, 0);
  XSync(dpy.get(), False);

  Result<std::unique_ptr<DesktopKeyboardWatcher>> made = make_x11_desktop_keyboard_watcher();
  ASSERT_TRUE(made.ok()) << made.error();
  DesktopKeyboardWatcher& watcher = *made.value();
  EXPECT_EQ(watcher.read(), (DesktopKeyboard{true, 300ms, 50ms, 0}));

  // Each change another client makes (as XWayland does from the compositor).
  struct Step {
    const char* what;
    void (*apply)(Display*);
    DesktopKeyboard wanted;
  } steps[] = {
      {"rate", [](Display* d) { XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 600, 40); }, {true, 600ms, 40ms, 0}},
      {"second layout", [](Display* d) { XkbLockGroup(d, XkbUseCoreKbd, 1); }, {true, 600ms, 40ms, 1}},
      {"repeat off",
       [](Display* d) { XkbChangeEnabledControls(d, XkbUseCoreKbd, XkbRepeatKeysMask, 0); },
       {false, 600ms, 40ms, 1}},
  };
  for (const Step& step : steps) {
    step.apply(dpy.get());
    XSync(dpy.get(), False);
    EXPECT_EQ(settle(watcher, step.wanted), step.wanted) << step.what;
  }

  XkbChangeEnabledControls(dpy.get(), XkbUseCoreKbd, XkbRepeatKeysMask, XkbRepeatKeysMask);
  XkbSetAutoRepeatRate(dpy.get(), XkbUseCoreKbd, 660, 40);
  XSync(dpy.get(), False);
  ASSERT_EQ(x11test::sh("setxkbmap -layout us"), 0);
}

}  // namespace
}  // namespace kittora
