#pragma once
// Where a page may go. The views never leave our origin; links elsewhere open
// in the user's browser, and only when the user clicked them.
#include <string_view>

namespace kittora {

enum class Navigation {
  kStay,         // load it in the view (our origin, about:blank)
  kOpenOutside,  // refuse it in the view and open it with the user's program
  kRefuse,       // refuse it, nothing else happens
};

// `new_window`: the page asked for a new window (window.open, target=_blank);
// it never gets one. `user_gesture`: the user's click started it.
Navigation decide_navigation(std::string_view url, bool new_window, bool user_gesture);

}  // namespace kittora
