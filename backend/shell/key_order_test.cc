#include "shell/key_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace kittora {
namespace {

// One step of the toolkit's use: keys handed over, a press with nothing held,
// or the page's count answered at a time (µs).
struct Step {
  enum Kind { kKeys, kPress, kCount, kNewPage } kind;
  int64_t value = 0;  // keys sent, or the count
  int64_t at_us = 0;
  bool expect = false;  // the press is held / what is held may go
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(KeyOrder, HoldsAPressUntilThePageHasHadEveryKeyOrStopsCatchingUp) {
  using S = Step;
  const Case cases[] = {
      {"no key since the page caught up: a press goes at once", {{S::kPress, 0, 0, false}}},
      {"keys on their way: held until the count reaches them, then the next press goes",
       {{S::kKeys, 6}, {S::kPress, 0, 0, true}, {S::kCount, 2, 10, false}, {S::kCount, 4, 20, false},
        {S::kCount, 6, 30, true}, {S::kPress, 0, 40, false}}},
      {"a page that already had them: one answer",
       {{S::kKeys, 2}, {S::kPress, 0, 0, true}, {S::kCount, 2, 5, true}}},
      {"a count that stops moving: released after three answers and 100 ms without a new key, and not waited for again",
       {{S::kKeys, 5}, {S::kPress, 0, 0, true}, {S::kCount, 3, 10, false}, {S::kCount, 3, 20, false},
        {S::kCount, 3, 30, false}, {S::kCount, 3, 40, false}, {S::kCount, 3, 100'010, true},
        {S::kPress, 0, 100'020, false}, {S::kKeys, 1}, {S::kPress, 0, 100'030, true}, {S::kCount, 4, 100'040, true}}},
      {"a slow page is waited for however long it takes, as long as its count moves",
       {{S::kKeys, 1000}, {S::kPress, 0, 0, true}, {S::kCount, 10, 1'000'000, false},
        {S::kCount, 500, 30'000'000, false}, {S::kCount, 999, 60'000'000, false}, {S::kCount, 1000, 60'000'010, true}}},
      {"a page without a count (loading): released at once, counting from zero",
       {{S::kKeys, 3}, {S::kPress, 0, 0, true}, {S::kCount, -1, 10, true}, {S::kPress, 0, 20, false}}},
      {"a new document: what the old one had not got is not waited for",
       {{S::kKeys, 3}, {S::kNewPage}, {S::kPress, 0, 0, false}, {S::kKeys, 1}, {S::kPress, 0, 5, true},
        {S::kCount, 1, 9, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyOrder order;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (s.kind) {
        case Step::kKeys:
          for (int64_t k = 0; k < s.value; ++k) order.key_sent();
          break;
        case Step::kPress:
          EXPECT_EQ(order.hold_press(s.at_us), s.expect);
          break;
        case Step::kCount:
          EXPECT_EQ(order.may_release(s.value, s.at_us), s.expect);
          break;
        case Step::kNewPage:
          order.page_changed();
          break;
      }
    }
  }
}

}  // namespace
}  // namespace kittora
