#include "platform/linux/x11/paste_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/x11/active_window_x11.h"
#include "platform/linux/x11/x11_display.h"
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
// Xlib's Status macro would hide the result type.
#undef Status

namespace kittora {
namespace {

using Clock = std::chrono::steady_clock;

std::string shortcut_text(const PasteShortcut& s) {
  std::string text;
  if (s.ctrl) text += "Ctrl+";
  if (s.shift) text += "Shift+";
  if (s.alt) text += "Alt+";
  if (s.super) text += "Super+";
  return text + s.key;
}

// The modifier bit Num Lock sets on this keyboard (usually Mod2).
unsigned num_lock_mask(Display* dpy) {
  const KeyCode num = XKeysymToKeycode(dpy, XK_Num_Lock);
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return 0;
  for (int m = 0; m < 8 && num != 0; ++m) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

// Whether any key that is a modifier on this keyboard is down.
bool modifier_held(Display* dpy) {
  char keys[32];
  XQueryKeymap(dpy, keys);
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (map == nullptr) return false;
  bool held = false;
  // Lock (Caps Lock) and Num Lock's bit are latched states, not held keys;
  // only Shift, Control and the Alt/Super bits count.
  const unsigned num = num_lock_mask(dpy);
  for (int m = 0; m < 8; ++m) {
    if (m == 1 || (1u << m) == num) continue;
    for (int k = 0; k < map->max_keypermod; ++k) {
      const KeyCode kc = map->modifiermap[m * map->max_keypermod + k];
      if (kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0) held = true;
    }
  }
  XFreeModifiermap(map);
  return held;
}

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

struct X11PasteHotkey::State {
  x11::DisplayHandle dpy;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  std::vector<unsigned> variants;  // modifiers | lock combinations grabbed
  std::function<void(unsigned long)> on_press;
  int wake[2] = {-1, -1};
  std::thread thread;

  void ungrab() {
    Display* d = dpy.get();
    for (unsigned mods : variants) XUngrabKey(d, keycode, mods, DefaultRootWindow(d));
    XSync(d, False);
  }

  // The hotkey's thread: waits for presses or the wake pipe.
  void run() {
    Display* d = dpy.get();
    for (;;) {
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == KeyPress && ev.xkey.keycode == keycode) on_press(x11::active_window(d));
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
    }
  }
};

Result<std::unique_ptr<X11PasteHotkey>> X11PasteHotkey::start(const PasteShortcut& shortcut,
                                                              std::function<void(unsigned long)> on_press,
                                                              const char* display_name) {
  auto st = std::make_unique<State>();
  st->dpy = x11::open_worker_display(display_name);
  if (!st->dpy) return Error{"无法连接 X 显示服务器，粘贴快捷键不可用。"};
  Display* d = st->dpy.get();
  const KeySym sym = XStringToKeysym(shortcut.key.c_str());
  st->keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (st->keycode == 0) return Error{"键盘上没有快捷键“" + shortcut_text(shortcut) + "”所用的按键。"};
  st->modifiers = (shortcut.ctrl ? ControlMask : 0) | (shortcut.shift ? ShiftMask : 0) |
                  (shortcut.alt ? Mod1Mask : 0) | (shortcut.super ? Mod4Mask : 0);
  const unsigned num = num_lock_mask(d);
  for (unsigned extra : {0u, unsigned{LockMask}, num, LockMask | num}) {
    const unsigned mods = st->modifiers | extra;
    if (std::find(st->variants.begin(), st->variants.end(), mods) == st->variants.end()) st->variants.push_back(mods);
  }
  (void)x11::take_error(d);
  for (unsigned mods : st->variants) XGrabKey(d, st->keycode, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  if (const unsigned char code = x11::take_error(d); code != Success) {
    st->ungrab();
    if (code == BadAccess) {
      return Error{"快捷键“" + shortcut_text(shortcut) +
                   "”已被其他程序占用，请在设置中换一个快捷键或关闭它。（XGrabKey: BadAccess）"};
    }
    return Error{"无法注册快捷键“" + shortcut_text(shortcut) + "”。（XGrabKey 错误 " + std::to_string(code) + "）"};
  }
  if (pipe2(st->wake, O_CLOEXEC) != 0) {
    st->ungrab();
    return Error{"无法启动粘贴快捷键。"};
  }
  st->on_press = std::move(on_press);
  State* raw = st.get();
  st->thread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "kittora-hotkey");
    raw->run();
  });
  return std::unique_ptr<X11PasteHotkey>(new X11PasteHotkey(std::move(st)));
}

X11PasteHotkey::X11PasteHotkey(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11PasteHotkey::~X11PasteHotkey() {
  const char byte = 0;
  (void)!write(state_->wake[1], &byte, 1);
  state_->thread.join();
  state_->ungrab();
  close(state_->wake[0]);
  close(state_->wake[1]);
}

Status paste_into_window(unsigned long window, const char* display_name) {
  x11::DisplayHandle handle = x11::open_worker_display(display_name);
  if (!handle) return Error{"无法连接 X 显示服务器，未能粘贴。"};
  Display* d = handle.get();
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    return Error{"X 服务器不支持 XTest 扩展，已复制，按 Ctrl+V 粘贴。"};
  }
  if (window == None) return Error{"不知道之前在前台的程序，已复制，按 Ctrl+V 粘贴。"};

  // Source indication 2 (a pager acting for the user): window managers that
  // refuse focus stealing from applications honour it.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
  const auto focused = [d, window] {
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    return x11::active_window(d) == window || focus == window;
  };
  if (!wait_until(focused, std::chrono::milliseconds(1000))) {
    // No window manager that follows EWMH: give the focus directly.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    if (x11::take_error(d) != Success || !wait_until(focused, std::chrono::milliseconds(500))) {
      return Error{"未能切回之前的程序，已复制，按 Ctrl+V 粘贴。"};
    }
  }
  // The user's own Shift (of Shift+Enter) or Ctrl would join our keystroke.
  (void)wait_until([d] { return !modifier_held(d); }, std::chrono::milliseconds(1000));

  const bool terminal = paste_keystroke_for(x11::describe_window(d, window)) == PasteKeystroke::kShiftInsert;
  const KeyCode modifier = XKeysymToKeycode(d, terminal ? XK_Shift_L : XK_Control_L);
  const KeyCode key = XKeysymToKeycode(d, terminal ? XK_Insert : XK_v);
  if (modifier == 0 || key == 0) return Error{"键盘上没有粘贴所需的按键，已复制，按 Ctrl+V 粘贴。"};
  XTestFakeKeyEvent(d, modifier, True, CurrentTime);
  XTestFakeKeyEvent(d, key, True, CurrentTime);
  XTestFakeKeyEvent(d, key, False, CurrentTime);
  XTestFakeKeyEvent(d, modifier, False, CurrentTime);
  XSync(d, False);
  return {};
}

}  // namespace kittora
