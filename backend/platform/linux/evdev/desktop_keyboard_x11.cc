// The desktop's repeat settings and active layout as the session's X server
// keeps them. On Wayland that is XWayland, which takes them from the
// compositor: the repeat rate and delay (or repeat off) as soon as they are
// set, the active layout whenever an X window gets the keyboard or the
// compositor tells it.
#include "platform/linux/evdev/evdev_input.h"

#include <X11/XKBlib.h>

#include <algorithm>

#include "platform/linux/x11/x11_display.h"

namespace kittora {
namespace {

class X11DesktopKeyboard final : public DesktopKeyboardWatcher {
 public:
  explicit X11DesktopKeyboard(x11::DisplayHandle dpy, int xkb_event) : dpy_(std::move(dpy)), xkb_event_(xkb_event) {
    query();
  }

  int fd() const override { return ConnectionNumber(dpy_.get()); }

  DesktopKeyboard read() override {
    bool changed = false;
    while (XPending(dpy_.get()) > 0) {
      XEvent ev;
      XNextEvent(dpy_.get(), &ev);
      if (ev.type == xkb_event_) changed = true;
    }
    if (changed) query();
    return settings_;
  }

 private:
  void query() {
    if (XkbDescPtr desc = XkbAllocKeyboard()) {
      if (XkbGetControls(dpy_.get(), XkbRepeatKeysMask | XkbControlsEnabledMask, desc) == Success &&
          desc->ctrls != nullptr) {
        settings_.repeat = (desc->ctrls->enabled_ctrls & XkbRepeatKeysMask) != 0;
        settings_.repeat_delay = std::chrono::milliseconds(desc->ctrls->repeat_delay);
        settings_.repeat_interval = std::chrono::milliseconds(std::max<int>(1, desc->ctrls->repeat_interval));
      }
      XkbFreeKeyboard(desc, 0, True);
    }
    XkbStateRec state;
    if (XkbGetState(dpy_.get(), XkbUseCoreKbd, &state) == Success) settings_.group = state.group;
  }

  x11::DisplayHandle dpy_;
  int xkb_event_;
  DesktopKeyboard settings_;
};

}  // namespace

Result<std::unique_ptr<DesktopKeyboardWatcher>> make_x11_desktop_keyboard_watcher(const char* display) {
  x11::DisplayHandle dpy = x11::open_worker_display(display);
  if (!dpy) return Error{"cannot open the X display"};
  int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, event = 0, error = 0;
  if (!XkbQueryExtension(dpy.get(), &opcode, &event, &error, &major, &minor)) {
    return Error{"the X server has no XKB extension"};
  }
  XkbSelectEventDetails(dpy.get(), XkbUseCoreKbd, XkbControlsNotify, XkbRepeatKeysMask | XkbControlsEnabledMask,
                        XkbRepeatKeysMask | XkbControlsEnabledMask);
  XkbSelectEventDetails(dpy.get(), XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  XkbSelectEvents(dpy.get(), XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
  XSync(dpy.get(), False);
  return std::unique_ptr<DesktopKeyboardWatcher>(new X11DesktopKeyboard(std::move(dpy), event));
}

}  // namespace kittora
