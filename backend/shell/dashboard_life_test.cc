#include "shell/dashboard_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kittora {
namespace {

using Life = DashboardLife;
using State = Life::State;
using Event = Life::Event;

const char* name(State state) {
  switch (state) {
    case State::kWaiting: return "waiting";
    case State::kShown: return "shown";
    case State::kHidden: return "hidden";
    case State::kUnloaded: return "unloaded";
  }
  return "?";
}

const char* name(Event event) {
  switch (event) {
    case Event::kPetReady: return "pet ready";
    case Event::kStartTimeout: return "start timeout";
    case Event::kShow: return "show";
    case Event::kClose: return "close";
    case Event::kReleaseCheckDue: return "release check due";
    case Event::kReleaseAgreed: return "release agreed";
    case Event::kUnloadDue: return "unload due";
    case Event::kWakeDue: return "wake due";
  }
  return "?";
}

// Each state as a run reaches it.
Life reach(State state) {
  Life life;
  const std::vector<Event> path = [state]() -> std::vector<Event> {
    switch (state) {
      case State::kWaiting: return {};
      case State::kShown: return {Event::kPetReady};
      case State::kHidden: return {Event::kPetReady, Event::kClose};
      case State::kUnloaded: return {Event::kPetReady, Event::kClose, Event::kReleaseAgreed};
    }
    return {};
  }();
  for (Event event : path) life.on(event, life.plan());
  if (state == State::kUnloaded) life.on(Event::kUnloadDue, life.plan());
  EXPECT_EQ(life.state(), state) << name(state);
  return life;
}

struct Row {
  State from;
  Event event;
  State to;
  Life::Actions actions;
  bool new_plan;  // the move makes every timer armed before it stale
};

constexpr Life::Actions kShowAndLoad = Life::kShowWindow | Life::kLoadFirst;
constexpr Life::Actions kHide = Life::kHideWindow | Life::kEmitHidden;
constexpr Life::Actions kShowAgain = Life::kShowWindow | Life::kEmitShown;

// Every event in every state, its timers armed under the current plan.
const Row kTable[] = {
    {State::kWaiting, Event::kPetReady, State::kShown, kShowAndLoad, false},
    {State::kWaiting, Event::kStartTimeout, State::kShown, kShowAndLoad, false},
    {State::kWaiting, Event::kShow, State::kShown, kShowAndLoad | Life::kEmitShown, true},
    {State::kWaiting, Event::kClose, State::kWaiting, kHide, false},
    {State::kWaiting, Event::kReleaseCheckDue, State::kWaiting, Life::kNone, false},
    {State::kWaiting, Event::kReleaseAgreed, State::kWaiting, Life::kNone, false},
    {State::kWaiting, Event::kUnloadDue, State::kWaiting, Life::kNone, false},
    {State::kWaiting, Event::kWakeDue, State::kWaiting, Life::kNone, false},

    {State::kShown, Event::kPetReady, State::kShown, Life::kNone, false},
    {State::kShown, Event::kStartTimeout, State::kShown, Life::kNone, false},
    {State::kShown, Event::kShow, State::kShown, kShowAgain, true},
    {State::kShown, Event::kClose, State::kHidden, kHide | Life::kArmReleaseCheck, true},
    {State::kShown, Event::kReleaseCheckDue, State::kShown, Life::kNone, false},
    {State::kShown, Event::kReleaseAgreed, State::kShown, Life::kNone, false},
    {State::kShown, Event::kUnloadDue, State::kShown, Life::kNone, false},
    {State::kShown, Event::kWakeDue, State::kShown, Life::kNone, false},

    {State::kHidden, Event::kPetReady, State::kHidden, Life::kNone, false},
    {State::kHidden, Event::kStartTimeout, State::kHidden, Life::kNone, false},
    {State::kHidden, Event::kShow, State::kShown, kShowAgain, true},
    {State::kHidden, Event::kClose, State::kHidden, kHide, false},
    {State::kHidden, Event::kReleaseCheckDue, State::kHidden, Life::kArmReleaseCheck | Life::kAskRelease, true},
    {State::kHidden, Event::kReleaseAgreed, State::kHidden, Life::kPlanUnload, true},
    {State::kHidden, Event::kUnloadDue, State::kUnloaded, Life::kUnloadPage, false},
    {State::kHidden, Event::kWakeDue, State::kHidden, Life::kNone, false},

    {State::kUnloaded, Event::kPetReady, State::kUnloaded, Life::kNone, false},
    {State::kUnloaded, Event::kStartTimeout, State::kUnloaded, Life::kNone, false},
    {State::kUnloaded, Event::kShow, State::kShown, kShowAgain | Life::kLoadAgain, true},
    {State::kUnloaded, Event::kClose, State::kUnloaded, kHide, false},
    {State::kUnloaded, Event::kReleaseCheckDue, State::kUnloaded, Life::kNone, false},
    {State::kUnloaded, Event::kReleaseAgreed, State::kUnloaded, Life::kNone, false},
    {State::kUnloaded, Event::kUnloadDue, State::kUnloaded, Life::kNone, false},
    {State::kUnloaded, Event::kWakeDue, State::kHidden, Life::kLoadAgainHidden | Life::kArmReleaseCheck, true},
};

TEST(DashboardLifeTest, EveryEventInEveryStateMovesAsTheTableSays) {
  for (const Row& row : kTable) {
    SCOPED_TRACE(std::string(name(row.from)) + " + " + name(row.event));
    Life life = reach(row.from);
    const uint64_t plan = life.plan();
    EXPECT_EQ(life.on(row.event, plan), row.actions);
    EXPECT_EQ(life.state(), row.to) << name(life.state());
    EXPECT_EQ(life.plan() != plan, row.new_plan);
  }
}

TEST(DashboardLifeTest, ATimerOfAnOlderPlanMovesNothing) {
  const Event timers[] = {Event::kReleaseCheckDue, Event::kUnloadDue, Event::kWakeDue};
  for (State from : {State::kHidden, State::kUnloaded}) {
    for (Event timer : timers) {
      SCOPED_TRACE(std::string(name(from)) + " + stale " + name(timer));
      Life life = reach(from);
      const uint64_t plan = life.plan();
      EXPECT_EQ(life.on(timer, plan - 1), Life::kNone);
      EXPECT_EQ(life.state(), from);
      EXPECT_EQ(life.plan(), plan);
    }
  }
}

TEST(DashboardLifeTest, ShowingBetweenTheAgreementAndTheUnloadKeepsThePage) {
  Life life = reach(State::kHidden);
  life.on(Event::kReleaseAgreed);
  const uint64_t agreed = life.plan();
  EXPECT_EQ(life.on(Event::kShow), kShowAgain);
  EXPECT_EQ(life.on(Event::kUnloadDue, agreed), Life::kNone);
  EXPECT_EQ(life.state(), State::kShown);
  EXPECT_TRUE(life.page_loaded());
}

TEST(DashboardLifeTest, OnlyALoadedPageTakesEvents) {
  const struct {
    State state;
    bool loaded;
  } cases[] = {{State::kWaiting, false}, {State::kShown, true}, {State::kHidden, true}, {State::kUnloaded, false}};
  for (const auto& c : cases) EXPECT_EQ(reach(c.state).page_loaded(), c.loaded) << name(c.state);
}

}  // namespace
}  // namespace kittora
