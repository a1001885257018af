#pragma once
// When a button press must wait for typed keys still on their way to a page,
// and when it may go. A web engine that hands key events to its page one at a
// time but mouse buttons on their own lets a click overtake keys a busy page
// has not had yet; the focus the click moves then takes them. The toolkit half
// (platform/linux/gtk/input_order_webkitgtk.h) holds the press and the events
// after it, asks the page how many key events it got, and hands the held
// events on when this says so.
//
// Thread: the main loop (no lock).
#include <cstdint>

namespace kittora {

class KeyOrder {
 public:
  // Answers that may show no new key before the count is taken as final: a
  // page still catching up handles at least one more key event between two
  // answers (each answer comes after the event it was handling, and the
  // engine sends the next one before the answer arrives). An input method
  // may hold a key back for a moment, hence also a least time without one.
  static constexpr int kMaxStalls = 3;
  static constexpr int64_t kMinStallUs = 100'000;

  // A key press or release was handed to the engine.
  void key_sent() { ++sent_; }
  // A button press that would go to the engine now (nothing before it is
  // held). True when keys handed over since the page last caught up may
  // still be on their way: hold it (and all after it) and ask the page for
  // its count.
  bool hold_press(int64_t now_us);
  // The page's count of key events it got in this document, -1 when it has
  // none. True when what is held may go: the page has had every key, or its
  // count stopped moving (then the keys it never got are not waited for
  // again). A count still moving is waited for however long it takes.
  bool may_release(int64_t seen, int64_t now_us);
  // A new document, or none: counts start at zero.
  void page_changed() { sent_ = confirmed_ = 0; }

 private:
  int64_t sent_ = 0;
  int64_t confirmed_ = 0;
  int64_t last_seen_ = -1;
  int stalls_ = 0;
  int64_t moved_at_us_ = 0;
};

}  // namespace kittora
