#include "platform/linux/x11/clipboard_owner_x11.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "clipboard_watch/dib.h"
#include "platform/linux/x11/clipboard_x11.h"
#include "platform/linux/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib defines Status as a macro; this file means the result type.
#undef Status

namespace kittora {
namespace {

constexpr const char* kCannotOpen = "无法打开系统剪贴板";
// Data above this size goes by INCR, in chunks of this size.
constexpr size_t kIncrChunk = 256 * 1024;

}  // namespace

struct X11ClipboardOwner::State {
  x11::DisplayHandle dpy;
  Window win = None;
  Atom clipboard, targets, timestamp, incr, stamp_property;
  int wake_fd = -1;
  std::thread thread;
  std::atomic<bool> stopping{false};

  std::mutex write_mu;  // one write at a time
  // Handed from writers to the owner thread.
  std::mutex mu;
  struct Request {
    Offer formats;
    std::promise<bool> owned;
  };
  std::optional<Request> pending;  // guarded by mu

  // Owner thread only.
  std::map<Atom, std::shared_ptr<const std::string>> offered;
  Time owned_since = CurrentTime;
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    size_t sent = 0;
  };
  std::vector<Transfer> transfers;

  ~State() {
    if (wake_fd >= 0) close(wake_fd);
  }

  // A server time for SetSelectionOwner: the time stamp of a property change
  // on our own window.
  Time server_time() {
    Display* d = dpy.get();
    XChangeProperty(d, win, stamp_property, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XFlush(d);
    XEvent ev;
    for (int i = 0; i < 200; ++i) {
      if (XCheckTypedWindowEvent(d, win, PropertyNotify, &ev) &&
          ev.xproperty.atom == stamp_property) {
        return ev.xproperty.time;
      }
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return CurrentTime;
  }

  bool take_ownership(const Offer& formats) {
    Display* d = dpy.get();
    offered.clear();
    for (const auto& [name, bytes] : formats) {
      offered[XInternAtom(d, name.c_str(), False)] = std::make_shared<const std::string>(bytes);
    }
    owned_since = server_time();
    XSetSelectionOwner(d, clipboard, win, owned_since);
    const bool owned = XGetSelectionOwner(d, clipboard) == win;
    if (!owned) offered.clear();
    return owned;
  }

  void notify(const XSelectionRequestEvent& req, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = property;
    reply.xselection.time = req.time;
    XSendEvent(dpy.get(), req.requestor, False, NoEventMask, &reply);
  }

  void answer(const XSelectionRequestEvent& req) {
    Display* d = dpy.get();
    // Obsolete clients name no property: the target's name serves.
    const Atom property = req.property != None ? req.property : req.target;
    if (req.selection != clipboard || offered.empty()) return notify(req, None);
    if (req.target == targets) {
      std::vector<long> list = {static_cast<long>(targets), static_cast<long>(timestamp)};
      for (const auto& entry : offered) list.push_back(static_cast<long>(entry.first));
      XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      return notify(req, property);
    }
    if (req.target == timestamp) {
      long t = static_cast<long>(owned_since);
      XChangeProperty(d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&t), 1);
      return notify(req, property);
    }
    const auto it = offered.find(req.target);
    if (it == offered.end()) return notify(req, None);
    const std::string& data = *it->second;
    if (data.size() <= kIncrChunk) {
      XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()));
      return notify(req, property);
    }
    // INCR: announce the size; the requestor deletes the property to ask
    // for each chunk.
    XSelectInput(d, req.requestor, PropertyChangeMask);
    long size = static_cast<long>(data.size());
    XChangeProperty(d, req.requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers.push_back({req.requestor, property, req.target, it->second, 0});
    notify(req, property);
  }

  void continue_transfer(const XPropertyEvent& ev) {
    if (ev.state != PropertyDelete) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor != ev.window || it->property != ev.atom) continue;
      const size_t n = std::min(kIncrChunk, it->data->size() - it->sent);
      XChangeProperty(dpy.get(), it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->data->data() + it->sent),
                      static_cast<int>(n));
      it->sent += n;
      if (n == 0) transfers.erase(it);  // the empty chunk ends the transfer
      return;
    }
  }

  void run() {
    Display* d = dpy.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    while (!stopping.load()) {
      std::optional<Request> request;
      {
        std::lock_guard<std::mutex> lock(mu);
        request.swap(pending);
      }
      if (request) request->owned.set_value(take_ownership(request->formats));
      while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest) {
          answer(ev.xselectionrequest);
        } else if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard) {
          offered.clear();  // transfers under way keep their own copy
        } else if (ev.type == PropertyNotify && ev.xproperty.window != win) {
          continue_transfer(ev.xproperty);
        }
      }
      XFlush(d);
      uint64_t drained;
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) (void)!read(wake_fd, &drained, sizeof drained);
    }
  }
};

Result<std::unique_ptr<X11ClipboardOwner>> X11ClipboardOwner::create(const char* display_name,
                                                                     bool own) {
  auto st = std::make_unique<State>();
  st->dpy = x11::open_worker_display(display_name);
  if (!st->dpy) return Error{kCannotOpen};
  Display* d = st->dpy.get();
  st->clipboard = XInternAtom(d, "CLIPBOARD", False);
  st->targets = XInternAtom(d, "TARGETS", False);
  st->timestamp = XInternAtom(d, "TIMESTAMP", False);
  st->incr = XInternAtom(d, "INCR", False);
  st->stamp_property = XInternAtom(d, "KITTORA_TIMESTAMP", False);
  st->win = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, st->win, PropertyChangeMask);
  XSync(d, False);
  st->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st->wake_fd < 0) return Error{kCannotOpen};
  if (own) mark_own_clipboard_window(st->win);
  State* raw = st.get();
  // The owner thread: serves other programs' requests until destruction.
  st->thread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "kittora-clipown");
    raw->run();
  });
  return std::unique_ptr<X11ClipboardOwner>(new X11ClipboardOwner(std::move(st)));
}

X11ClipboardOwner::X11ClipboardOwner(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11ClipboardOwner::~X11ClipboardOwner() {
  state_->stopping.store(true);
  const uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
  state_->thread.join();
  XDestroyWindow(state_->dpy.get(), state_->win);
  XSync(state_->dpy.get(), False);
  // Before the connection closes and the window's id is free for another client.
  unmark_own_clipboard_window(state_->win);
}

Status X11ClipboardOwner::offer(Offer formats, const char* failure_text) {
  std::lock_guard<std::mutex> one_at_a_time(state_->write_mu);
  std::future<bool> owned;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->pending.emplace();
    state_->pending->formats = std::move(formats);
    owned = state_->pending->owned.get_future();
  }
  const uint64_t one = 1;
  (void)!write(state_->wake_fd, &one, sizeof one);
  if (owned.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    return Error{kCannotOpen};
  }
  if (!owned.get()) return Error{failure_text};
  return {};
}

Status X11ClipboardOwner::write_text(const std::string& utf8) {
  return offer({{"UTF8_STRING", utf8}, {"text/plain;charset=utf-8", utf8}}, "写入剪贴板文本失败");
}

Status X11ClipboardOwner::write_image(const RgbaImage& image, const std::string& png) {
  return offer({{"image/png", png}, {"image/bmp", build_bmp_file(image)}}, "写入剪贴板图片失败");
}

}  // namespace kittora
