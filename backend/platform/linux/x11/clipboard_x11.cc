#include "platform/linux/x11/clipboard_x11.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_watch/classify_text.h"
#include "clipboard_watch/image.h"
#include "clipboard_watch/monitor.h"
#include "core/utf8.h"
#include "db/database.h"
#include "platform/linux/x11/active_window_x11.h"
#include "platform/linux/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// Xlib defines Status as a macro; this file means the result type.
#undef Status

namespace kittora {
namespace {

using MonoClock = std::chrono::steady_clock;

// How long an owner may take to answer one request or send one INCR chunk.
constexpr std::chrono::milliseconds kReplyTimeout{2000};
// The largest transfer accepted: a BMP of the largest picture recorded.
constexpr size_t kMaxTransferBytes = size_t{kMaxSourceSide} * kMaxSourceSide * 4 + (1 << 16);
// Text is read only this far: enough for the characters the history keeps
// (at most four bytes each) and some leading white space; the rest of a huge
// copy is never transferred into this process.
constexpr size_t kTextPrefixBytes = kMaxClipboardChars * 4 + (1 << 16);

std::mutex g_own_mu;
std::vector<unsigned long> g_own_windows;  // guarded by g_own_mu
std::vector<x11::ClientIds> g_own_clients;  // guarded by g_own_mu

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

void mark_own_clipboard_window(unsigned long xid) {
  std::lock_guard<std::mutex> lock(g_own_mu);
  if (std::find(g_own_windows.begin(), g_own_windows.end(), xid) == g_own_windows.end()) {
    g_own_windows.push_back(xid);
  }
}

void unmark_own_clipboard_window(unsigned long xid) {
  std::lock_guard<std::mutex> lock(g_own_mu);
  std::erase(g_own_windows, xid);
}

void mark_own_x_connection(Display* display) {
  const x11::ClientIds ids = x11::client_ids(display);
  std::lock_guard<std::mutex> lock(g_own_mu);
  g_own_clients.push_back(ids);
}

void unmark_own_x_connection(Display* display) {
  const x11::ClientIds ids = x11::client_ids(display);
  std::lock_guard<std::mutex> lock(g_own_mu);
  const auto it = std::find_if(g_own_clients.begin(), g_own_clients.end(), [&ids](const x11::ClientIds& own) {
    return own.base == ids.base && own.mask == ids.mask;
  });
  if (it != g_own_clients.end()) g_own_clients.erase(it);
}

bool is_own_clipboard_window(unsigned long xid) {
  if (xid == None) return false;
  std::lock_guard<std::mutex> lock(g_own_mu);
  if (std::find(g_own_windows.begin(), g_own_windows.end(), xid) != g_own_windows.end()) return true;
  return std::any_of(g_own_clients.begin(), g_own_clients.end(),
                     [xid](const x11::ClientIds& ids) { return ids.holds(xid); });
}

struct X11ClipboardSource::State {
  x11::DisplayHandle dpy;
  // The thread that uses the source: the first caller (debug builds check).
  std::thread::id user;
  bool on_user_thread() {
    if (user == std::thread::id()) user = std::this_thread::get_id();
    return user == std::this_thread::get_id();
  }
  Window win = None;
  int xfixes_event_base = 0;
  uint32_t seq = 0;
  Window last_owner = None;
  FrontProgram last_front;  // in front when the last counted change was made

  Atom clipboard, targets, incr, property, utf8_string, text_plain_utf8, string, png, bmp, x_bmp,
      x_ms_bmp, password_hint;

  struct Reply {
    Atom type = None;
    int format = 0;
    std::string bytes;  // format-32 items as 32-bit values
    bool cut = false;   // only a prefix of what the owner offered
  };

  void count(const XEvent& ev) {
    if (ev.type != xfixes_event_base + XFixesSelectionNotify) return;
    const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
    if (n.selection != clipboard) return;
    ++seq;
    // A vanished owner leaves the clipboard empty: nobody's change.
    last_owner = n.subtype == XFixesSetSelectionOwnerNotify ? n.owner : None;
    // Asked now, not when the monitor next polls: by then the user may have
    // switched to another program.
    last_front = last_owner != None && !is_own_clipboard_window(last_owner)
                     ? x11::describe_window(dpy.get(), x11::active_window(dpy.get()))
                     : FrontProgram{};
  }

  // Handles queued events until one satisfies `match` (returned in *out) or
  // the deadline passes. Owner changes are counted on the way.
  template <typename Match>
  bool next_event(Match match, MonoClock::time_point deadline, XEvent* out) {
    Display* d = dpy.get();
    for (;;) {
      while (XPending(d) > 0) {
        XNextEvent(d, out);
        count(*out);
        if (match(*out)) return true;
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - MonoClock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
  }

  void drain() {
    XEvent ev;
    next_event([](const XEvent&) { return false; }, MonoClock::now(), &ev);
  }

  // What to do with a transfer longer than the limit.
  enum class Overflow { kRefuse, kKeepPrefix };

  // Reads and deletes our transfer property. Nothing when it is missing, or
  // when it is longer than `limit` and may not be cut.
  std::optional<Reply> take_property(size_t limit = kMaxTransferBytes, Overflow overflow = Overflow::kRefuse) {
    Reply reply;
    long offset = 0;
    for (;;) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      // Never more than the limit allows (in 32-bit units, rounded up).
      const size_t room = limit - std::min(limit, reply.bytes.size());
      const long ask = static_cast<long>(std::min<size_t>(1 << 20, room / 4 + 1));
      if (XGetWindowProperty(dpy.get(), win, property, offset, ask, False, AnyPropertyType,
                             &type, &format, &items, &after, &data) != Success) {
        return std::nullopt;
      }
      if (type == None) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
      }
      reply.type = type;
      reply.format = format;
      if (format == 32) {
        // Xlib hands format-32 items over as C longs.
        const auto* longs = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
          const auto v = static_cast<uint32_t>(longs[i]);
          reply.bytes.append(reinterpret_cast<const char*>(&v), 4);
        }
      } else {
        reply.bytes.append(reinterpret_cast<const char*>(data), items * (format / 8));
      }
      if (data != nullptr) XFree(data);
      if (reply.bytes.size() > limit || (after > 0 && reply.bytes.size() == limit)) {
        XDeleteProperty(dpy.get(), win, property);
        XFlush(dpy.get());
        if (overflow == Overflow::kRefuse) return std::nullopt;
        reply.bytes.resize(limit);
        reply.cut = true;
        return reply;
      }
      if (after == 0) break;
      offset += static_cast<long>(items * (format / 8) / 4);
    }
    XDeleteProperty(dpy.get(), win, property);
    XFlush(dpy.get());
    return reply;
  }

  // Asks the owner for `target`; follows INCR. Nothing on refusal or timeout,
  // or when longer than `limit` and may not be cut.
  std::optional<Reply> convert(Atom target, size_t limit = kMaxTransferBytes,
                               Overflow overflow = Overflow::kRefuse) {
    Display* d = dpy.get();
    XDeleteProperty(d, win, property);
    XConvertSelection(d, clipboard, target, property, win, CurrentTime);
    XFlush(d);
    XEvent ev;
    const bool answered = next_event(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == win &&
                 e.xselection.selection == clipboard && e.xselection.target == target;
        },
        MonoClock::now() + kReplyTimeout, &ev);
    if (!answered || ev.xselection.property == None) return std::nullopt;
    std::optional<Reply> reply = take_property(limit, overflow);
    if (!reply || reply->type != incr) return reply;

    // Incremental transfer: deleting the INCR property (done above) asks for
    // the first chunk; each chunk is deleted in turn; an empty one ends it.
    Reply whole;
    for (;;) {
      const bool chunk = next_event(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == win &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
          },
          MonoClock::now() + kReplyTimeout, &ev);
      if (!chunk) return std::nullopt;
      if (whole.cut) {
        // Past the prefix: each chunk is only acknowledged, never read, so
        // the owner can finish; the empty one still ends the transfer.
        if (property_size() == 0) return whole;
        XDeleteProperty(d, win, property);
        XFlush(d);
        continue;
      }
      std::optional<Reply> part = take_property(limit - whole.bytes.size(), overflow);
      if (!part) return std::nullopt;
      if (part->bytes.empty() && !part->cut) return whole;
      whole.type = part->type;
      whole.format = part->format;
      whole.bytes += part->bytes;
      whole.cut = part->cut;
      if (whole.bytes.size() >= limit && overflow == Overflow::kKeepPrefix) whole.cut = true;
    }
  }

  // The byte length of our transfer property, read without transferring it.
  size_t property_size() {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy.get(), win, property, 0, 0, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success) {
      return 0;
    }
    if (data != nullptr) XFree(data);
    return type == None ? 0 : after;
  }

  std::optional<ClipboardData> read() {
    const std::optional<Reply> list = convert(targets);
    // Some owners type the list TARGETS rather than ATOM; GTK takes both.
    if (!list || (list->type != XA_ATOM && list->type != targets) || list->format != 32) return std::nullopt;
    std::vector<Atom> offered;
    for (size_t i = 0; i + 4 <= list->bytes.size(); i += 4) {
      uint32_t a;
      std::memcpy(&a, list->bytes.data() + i, 4);
      offered.push_back(a);
    }
    auto has = [&](Atom a) {
      return std::find(offered.begin(), offered.end(), a) != offered.end();
    };

    // Password managers mark what they copy; such content is consumed unseen.
    if (has(password_hint)) {
      const std::optional<Reply> hint = convert(password_hint);
      if (hint && hint->bytes == "secret")
        return ClipboardData{ClipboardData::Kind::kConcealed, {}};
    }

    for (Atom text_target : {utf8_string, text_plain_utf8, string}) {
      if (!has(text_target)) continue;
      std::optional<Reply> text = convert(text_target, kTextPrefixBytes, Overflow::kKeepPrefix);
      if (!text || text->format != 8) continue;
      std::string utf8 =
          text_target == string ? latin1_to_utf8(text->bytes) : std::move(text->bytes);
      // Blank text gives way to a picture offered beside it.
      if (!trim_unicode(sanitize_utf8(utf8)).empty()) {
        return ClipboardData{ClipboardData::Kind::kText, std::move(utf8)};
      }
      break;
    }

    if (has(png)) {
      if (std::optional<Reply> r = convert(png); r && r->format == 8) {
        return ClipboardData{ClipboardData::Kind::kPng, std::move(r->bytes)};
      }
    }
    for (Atom bmp_target : {bmp, x_bmp, x_ms_bmp}) {
      if (!has(bmp_target)) continue;
      if (std::optional<Reply> r = convert(bmp_target); r && r->format == 8) {
        return ClipboardData{ClipboardData::Kind::kBmp, std::move(r->bytes)};
      }
    }
    return std::nullopt;
  }
};

Result<std::unique_ptr<X11ClipboardSource>> X11ClipboardSource::create(const char* display_name) {
  auto st = std::make_unique<State>();
  st->dpy = x11::open_worker_display(display_name);
  if (!st->dpy) return Error{"cannot open the X display"};
  Display* d = st->dpy.get();
  int error_base;
  if (!XFixesQueryExtension(d, &st->xfixes_event_base, &error_base)) {
    return Error{"the X server has no XFixes extension"};
  }
  int major = 5, minor = 0;
  XFixesQueryVersion(d, &major, &minor);

  st->clipboard = XInternAtom(d, "CLIPBOARD", False);
  st->targets = XInternAtom(d, "TARGETS", False);
  st->incr = XInternAtom(d, "INCR", False);
  st->property = XInternAtom(d, "KITTORA_CLIPBOARD_TRANSFER", False);
  st->utf8_string = XInternAtom(d, "UTF8_STRING", False);
  st->text_plain_utf8 = XInternAtom(d, "text/plain;charset=utf-8", False);
  st->string = XA_STRING;
  st->png = XInternAtom(d, "image/png", False);
  st->bmp = XInternAtom(d, "image/bmp", False);
  st->x_bmp = XInternAtom(d, "image/x-bmp", False);
  st->x_ms_bmp = XInternAtom(d, "image/x-MS-bmp", False);
  st->password_hint = XInternAtom(d, "x-kde-passwordManagerHint", False);

  // A hidden window to receive conversions into its property.
  st->win = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, st->win, PropertyChangeMask);
  XFixesSelectSelectionInput(d, st->win, st->clipboard,
                             XFixesSetSelectionOwnerNotifyMask |
                                 XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  XSync(d, False);
  return std::unique_ptr<X11ClipboardSource>(new X11ClipboardSource(std::move(st)));
}

X11ClipboardSource::X11ClipboardSource(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11ClipboardSource::~X11ClipboardSource() {
  if (state_->win != None) XDestroyWindow(state_->dpy.get(), state_->win);
}

uint32_t X11ClipboardSource::sequence_number() {
  assert(state_->on_user_thread());
  state_->drain();
  return state_->seq;
}

Ownership X11ClipboardSource::last_change_owner() {
  assert(state_->on_user_thread());
  return is_own_clipboard_window(state_->last_owner) ? Ownership::kOwn : Ownership::kForeign;
}

FrontProgram X11ClipboardSource::front_program() {
  assert(state_->on_user_thread());
  return state_->last_front;
}

std::optional<ClipboardData> X11ClipboardSource::read() {
  assert(state_->on_user_thread());
  return state_->read();
}

void X11ClipboardSource::wait(std::chrono::milliseconds period) {
  assert(state_->on_user_thread());
  XEvent ev;
  state_->next_event([](const XEvent&) { return false; }, MonoClock::now() + period, &ev);
}

Status start_x11_clipboard_monitor(std::shared_ptr<Database> db, EventSink& events,
                                   std::shared_ptr<ClipboardMonitorControl> control) {
  Result<std::unique_ptr<X11ClipboardSource>> source = X11ClipboardSource::create();
  if (!source.ok()) return Error{source.error()};
  // The clipboard monitor thread: lives as long as the process, never joined.
  std::thread([source = std::move(source).value(), db = std::move(db), &events,
               control = std::move(control)] {
    pthread_setname_np(pthread_self(), "kittora-clip");
    run_clipboard_monitor(*source, *control, *db, events);
  }).detach();
  return {};
}

}  // namespace kittora
