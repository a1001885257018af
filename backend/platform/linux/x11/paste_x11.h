#pragma once
// The paste picker's X11 half: its shortcut as a passive key grab on the root
// window, the program that was in front when it was pressed, and pasting into
// that program again (focus through the window manager, keys through XTest).
#include <functional>
#include <memory>

#include "clipboard_watch/paste_shortcut.h"
#include "core/result.h"

namespace kittora {

class X11PasteHotkey {
 public:
  // Thread: any. Grabs `shortcut` on the root window on a connection of its
  // own, with and without Num Lock and Caps Lock, and from then on calls
  // `on_press` with the window that was in front (None when the window
  // manager names none) on each press, on the hotkey's own thread. Fails with
  // a Chinese sentence when another program holds the shortcut already (the
  // grab's BadAccess) or the keyboard has no such key.
  static Result<std::unique_ptr<X11PasteHotkey>> start(const PasteShortcut& shortcut,
                                                      std::function<void(unsigned long window)> on_press,
                                                      const char* display_name = nullptr);
  // Ungrabs and stops the thread.
  ~X11PasteHotkey();

  struct State;

 private:
  explicit X11PasteHotkey(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Thread: any but the main loop (it waits up to two seconds). Gives `window`
// the focus again (a _NET_ACTIVE_WINDOW request to the window manager, or the
// input focus where there is none), waits until it has it and no modifier is
// held any more, then sends the paste keystroke of its program (Shift+Insert
// for terminals, else Ctrl+V) through XTest.
Status paste_into_window(unsigned long window, const char* display_name = nullptr);

}  // namespace kittora
