#pragma once
// Shared by the X11 facilities: an owning handle for a worker thread's own
// Display, and an error hook that keeps X errors on those connections from
// ending the process.
#include <X11/Xlib.h>

#include <memory>

namespace kittora::x11 {

struct DisplayCloser {
  void operator()(Display* dpy) const;
};
// Owns one X connection; closes it when dropped.
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection to `name` (nullptr: $DISPLAY) whose protocol errors are
// ignored rather than fatal. Xlib's error hook is process-wide (and GDK sets
// its own): the hook installed here passes errors of other connections on to
// whatever hook was there before. Nothing when the display cannot be opened.
DisplayHandle open_worker_display(const char* name);

// Thread: the connection's own. Waits for the server to handle every request
// sent so far on a worker connection and returns the code of the first error
// among them since the last call (Success for none); the record is cleared.
unsigned char take_error(Display* dpy);

// Every window, pixmap or other resource a client creates has an id with
// (id & ~mask) == base: the server hands each connection its own range.
struct ClientIds {
  unsigned long base = 0;
  unsigned long mask = 0;
  bool holds(unsigned long xid) const { return mask != 0 && (xid & ~mask) == base; }
};
ClientIds client_ids(Display* dpy);

}  // namespace kittora::x11
