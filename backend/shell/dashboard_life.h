#pragma once
// The control centre's page over a run: it waits until the pet has drawn (or
// a time limit passed, or the user asked for it), is shown, hidden on close,
// unloaded while hidden when the page agrees, and loaded again (hidden) ahead
// of its next reminder or at once when shown. This is the table of those
// moves; ShellCore carries out the actions each move names, in the order
// they are listed in Action.
//
// Timers: every change of the hidden page's plan bumps plan(). A timer
// carries the plan it was armed under; one of an older plan is stale and
// moves nothing.
//
// Thread: main loop.
#include <cstdint>

namespace kittora {

class DashboardLife {
 public:
  enum class State {
    kWaiting,   // not started: no page, no window
    kShown,     // loaded and shown
    kHidden,    // loaded, its window hidden
    kUnloaded,  // hidden and its page unloaded
  };
  enum class Event {
    kPetReady,         // the pet's page has drawn
    kStartTimeout,     // the pet did not say so in time
    kShow,             // the user or the app shows the control centre
    kClose,            // its window was asked to close
    kReleaseCheckDue,  // the release check's timer (plan-bound)
    kReleaseAgreed,    // the hidden page agreed to go (only asked in kHidden)
    kUnloadDue,        // the agreed unload, after the answer went out (plan-bound)
    kWakeDue,          // its next reminder is near (plan-bound)
  };
  // What the move asks for, carried out in this order.
  enum Action : unsigned {
    kNone = 0,
    kLoadAgain = 1u << 0,        // load the page again, with resume
    kLoadAgainHidden = 1u << 1,  // the same, still hidden
    kShowWindow = 1u << 2,
    kLoadFirst = 1u << 3,   // the page's first load of the run
    kHideWindow = 1u << 4,
    kUnloadPage = 1u << 5,
    kEmitShown = 1u << 6,   // dashboard-visibility true
    kEmitHidden = 1u << 7,  // dashboard-visibility false
    kArmReleaseCheck = 1u << 8,  // start the release check's timer under the new plan
    kAskRelease = 1u << 9,       // ask the page whether it may go
    kPlanUnload = 1u << 10,      // post kUnloadDue under the new plan
  };
  using Actions = unsigned;

  State state() const { return state_; }
  uint64_t plan() const { return plan_; }
  // The page is there to take events and requests.
  bool page_loaded() const { return state_ == State::kShown || state_ == State::kHidden; }

  // Moves on `event`; `plan` is the plan a timer was armed under (ignored
  // for the events that are not plan-bound). Returns what to do.
  Actions on(Event event, uint64_t plan = 0);

 private:
  State state_ = State::kWaiting;
  uint64_t plan_ = 0;
};

}  // namespace kittora
