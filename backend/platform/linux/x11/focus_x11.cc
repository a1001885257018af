#include "platform/linux/x11/focus_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "input_hook/handlers.h"

namespace kittora {

void X11FocusTracker::start(Display* dpy, Window root, long root_mask, InputEventSink& sink) {
  dpy_ = dpy;
  root_ = root;
  sink_ = &sink;
  active_atom_ = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(dpy, root, root_mask | PropertyChangeMask);
  set_focus_source_running(true);
  report_active();
}

bool X11FocusTracker::on_event(const XEvent& ev) {
  if (sink_ == nullptr || ev.type != PropertyNotify || ev.xproperty.window != root_ ||
      ev.xproperty.atom != active_atom_) {
    return false;
  }
  report_active();
  return true;
}

void X11FocusTracker::stop() {
  if (sink_ == nullptr) return;
  set_focus_source_running(false);
  sink_->focus_changed("");
  sink_ = nullptr;
}

void X11FocusTracker::report_active() {
  Window active = 0;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, root_, active_atom_, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && items == 1 && data != nullptr) {
    active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  std::string program = active != 0 ? program_of(active) : std::string();
  if (reported_ && program == last_) return;
  reported_ = true;
  last_ = program;
  sink_->focus_changed(last_);
}

// The class half of WM_CLASS names the program ("KeePassXC", "firefox"); a
// window that sets only the instance half is known by that. A window gone
// meanwhile reads as none (the connection ignores the BadWindow).
std::string X11FocusTracker::program_of(Window w) const {
  XClassHint hint{nullptr, nullptr};
  std::string name;
  if (XGetClassHint(dpy_, w, &hint) != 0) {
    if (hint.res_class != nullptr && *hint.res_class != '\0') {
      name = hint.res_class;
    } else if (hint.res_name != nullptr) {
      name = hint.res_name;
    }
  }
  if (hint.res_class != nullptr) XFree(hint.res_class);
  if (hint.res_name != nullptr) XFree(hint.res_name);
  // A name is a label, not a document: long ones are cut at a character boundary.
  constexpr size_t kMaxName = 128;
  if (name.size() > kMaxName) {
    size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

}  // namespace kittora
