#include "shell/dashboard_life.h"

namespace kittora {

DashboardLife::Actions DashboardLife::on(Event event, uint64_t plan) {
  const bool current = plan == plan_;
  switch (event) {
    case Event::kPetReady:
    case Event::kStartTimeout:
      // The page starts once per run, whichever comes first.
      if (state_ != State::kWaiting) return kNone;
      state_ = State::kShown;
      return kShowWindow | kLoadFirst;

    case Event::kShow: {
      // Whatever the hidden page planned is off.
      ++plan_;
      Actions actions = kShowWindow | kEmitShown;
      if (state_ == State::kWaiting) actions |= kLoadFirst;
      if (state_ == State::kUnloaded) actions |= kLoadAgain;
      state_ = State::kShown;
      return actions;
    }

    case Event::kClose:
      // The control centre survives every close and keeps its page state; a
      // page just hidden is asked later whether it may go.
      if (state_ != State::kShown) return kHideWindow | kEmitHidden;
      state_ = State::kHidden;
      ++plan_;
      return kHideWindow | kEmitHidden | kArmReleaseCheck;

    case Event::kReleaseCheckDue:
      // Asked again later in any case: a page that is busy, or does not answer.
      if (!current || state_ != State::kHidden) return kNone;
      ++plan_;
      return kArmReleaseCheck | kAskRelease;

    case Event::kReleaseAgreed:
      if (state_ != State::kHidden) return kNone;
      // The answer reaches the page before it goes; the pending check is off.
      ++plan_;
      return kPlanUnload;

    case Event::kUnloadDue:
      if (!current || state_ != State::kHidden) return kNone;
      state_ = State::kUnloaded;
      return kUnloadPage;

    case Event::kWakeDue:
      if (!current || state_ != State::kUnloaded) return kNone;
      state_ = State::kHidden;
      ++plan_;
      return kLoadAgainHidden | kArmReleaseCheck;
  }
  return kNone;
}

}  // namespace kittora
