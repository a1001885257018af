#include "models/live_events.h"

#include <gtest/gtest.h>

#include <limits>

namespace kittora {
namespace {

// The input path's writer must produce exactly what the JSON library does.
TEST(LiveEventText, MatchesTheJsonLibraryByteForByte) {
  const std::vector<LiveInputEvent> keys = {
      {"key", "BACKSLASH", "\\", "right", 3, 120, 1, 2, 3, 0.0, 1800000000000},
      {"left_click", "LEFT_CLICK", "左键", "mouse", 3, 0, 0, 0, 0, 12.3, -1},
      {"key", "Q\"\n\x01", "\t", "left", 0, 4, UINT64_MAX, 0, 0, 1e21, 0},
  };
  for (const auto& e : keys) EXPECT_EQ(serialize(e), to_json(e).dump());

  const std::vector<double> numbers = {0.0, 1.0, 0.5, 1.0 / 3.0, 123456.7, 1e-7, 2.5e-300, 1e300, -0.25,
                                       std::numeric_limits<double>::quiet_NaN()};
  for (double n : numbers) {
    EXPECT_EQ(serialize(MousePosEvent{n, 1 - n}), to_json(MousePosEvent{n, 1 - n}).dump()) << n;
  }

  CatRawInputEvent raw{"mouseWheel"};
  raw.delta = -1;
  EXPECT_EQ(serialize(raw), to_json(raw).dump());
  EXPECT_EQ(serialize(raw), R"({"kind":"mouseWheel","delta":-1})");
  CatRawInputEvent key{"keyDown", "KeyA"};
  EXPECT_EQ(serialize(key), to_json(key).dump());

  StatsTickPayload tick{8, 1, 2, 3, 4.5, 6, 7, "happy"};
  EXPECT_EQ(serialize(tick), to_json(tick).dump());
}

}  // namespace
}  // namespace kittora
