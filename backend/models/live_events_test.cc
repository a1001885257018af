#include "models/live_events.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/json.h"

namespace kittora {
namespace {

// Reference forms built with the JSON library, key by key.
Json to_json(const LiveInputEvent& e) {
  return Json{{"kind", e.kind},
              {"keyCode", e.key_code},
              {"keyLabel", e.key_label},
              {"hand", e.hand},
              {"keyZone", e.key_zone},
              {"kpm", e.kpm},
              {"todayKeys", e.today_keys},
              {"todayClicks", e.today_clicks},
              {"todayScrolls", e.today_scrolls},
              {"todayDistanceM", e.today_distance_m},
              {"timestampMs", e.timestamp_ms}};
}

Json to_json(const CatRawInputEvent& e) {
  Json j = Json::object();
  j["kind"] = e.kind;
  if (e.code) j["code"] = *e.code;
  if (e.button) j["button"] = *e.button;
  if (e.delta) j["delta"] = *e.delta;
  if (e.nx) j["nx"] = *e.nx;
  if (e.ny) j["ny"] = *e.ny;
  return j;
}

Json to_json(const MousePosEvent& e) { return Json{{"nx", e.nx}, {"ny", e.ny}}; }

Json to_json(const StatsTickPayload& p) {
  return Json{{"kpm", p.kpm},
              {"todayKeys", p.today_keys},
              {"todayClicks", p.today_clicks},
              {"todayScrolls", p.today_scrolls},
              {"todayDistanceM", p.today_distance_m},
              {"activeSeconds", p.active_seconds},
              {"peakKpm", p.peak_kpm},
              {"mood", p.mood},
              {"idleMs", p.idle_ms},
              {"writeError", p.write_error ? Json(*p.write_error) : Json(nullptr)}};
}



// The input path's writer must produce exactly what the JSON library does.
TEST(LiveEventText, MatchesTheJsonLibraryByteForByte) {
  const std::vector<LiveInputEvent> keys = {
      {"key", "BACKSLASH", "\\", "right", 3, 120, 1, 2, 3, 0.0, 1800000000000},
      {"left_click", "LEFT_CLICK", "左键", "mouse", 3, 0, 0, 0, 0, 12.3, -1},
      {"key", "Q\"\n\x01", "\t", "left", 0, 4, UINT64_MAX, 0, 0, 1e21, 0},
  };
  for (const auto& e : keys) EXPECT_EQ(serialize(e), to_json(e).dump());

  const std::vector<double> numbers = {0.0, 1.0, 0.5, 1.0 / 3.0, 123456.7, 1e-7, 2.5e-300, 1e300, -0.25,
                                       100000.0, 0.0005, 1e15, 1e16, 123456789012345.0, 0.0001, 0.00001,
                                       -0.0, 1e-5, 5e-324,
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

  StatsTickPayload tick{8, 1, 2, 3, 4.5, 6, 7, "happy", 9000};
  EXPECT_EQ(serialize(tick), to_json(tick).dump());
  tick.write_error = "磁盘空间不足：database or \"disk\" is full";
  EXPECT_EQ(serialize(tick), to_json(tick).dump());
}

}  // namespace
}  // namespace kittora
