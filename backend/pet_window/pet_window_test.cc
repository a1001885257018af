#include "pet_window/pet_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kittora::pet_window {
namespace {

struct PlacementCase {
  std::string name;
  double scale;
  Size monitor;
  std::optional<Size> window;
  Point expected;
};

TEST(PetWindowTest, BottomRightPlacement) {
  const PlacementCase cases[] = {
      {"full hd at scale 1", 1.0, {1920, 1080}, Size{390, 340}, {1502, 672}},
      {"scale 1.5, size unreadable: 585x510, margins 42/102", 1.5, {1920, 1080}, std::nullopt,
       {1293, 468}},
      {"a zero dimension counts as unreadable", 1.5, {1920, 1080}, Size{0, 510}, {1293, 468}},
      {"scale 2 with the size read", 2.0, {3840, 2160}, Size{780, 680}, {3004, 1344}},
      {"monitor smaller than the window stops at 0", 1.0, {300, 200}, Size{390, 340}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bottom_right_position(c.scale, c.monitor, c.window), c.expected);
  }
}

struct ResizeCase {
  std::string name;
  double width, height, scale;
  Point position;
  Size current;
  std::optional<Rect> monitor;
  std::optional<ResizePlan> expected;
};

TEST(PetWindowTest, ResizePlan) {
  const Rect full_hd{0, 0, 1920, 1080};
  const ResizeCase cases[] = {
      {"200x900 clamps to 360x600, centre and bottom edge kept", 200, 900, 1.0, {1502, 672},
       {390, 340}, full_hd, ResizePlan{{360, 600}, {1517, 412}, false}},
      {"within 2 px in both directions changes nothing", 391, 338, 1.0, {1502, 672}, {390, 340},
       full_hd, std::nullopt},
      {"3 px is a change; odd half-difference truncates toward zero", 393, 340, 1.0, {1000, 500},
       {390, 340}, full_hd, ResizePlan{{393, 340}, {999, 500}, false}},
      {"growing near the top stays inside the monitor", 390, 600, 1.0, {100, 50}, {390, 340},
       full_hd, ResizePlan{{390, 600}, {100, 0}, false}},
      {"no monitor: no limit", 390, 600, 1.0, {100, 50}, {390, 340}, std::nullopt,
       ResizePlan{{390, 600}, {100, -210}, false}},
      {"kept on a monitor with its own origin", 560, 600, 1.0, {3000, 10}, {390, 340},
       Rect{1920, 0, 1280, 1024}, ResizePlan{{560, 600}, {2640, 0}, false}},
      {"getting shorter resizes before moving", 390, 340, 1.0, {1000, 400}, {560, 600}, full_hd,
       ResizePlan{{390, 340}, {1085, 660}, true}},
      {"scale 1.5 rounds halves away from zero", 361, 301, 1.5, {1000, 400}, {585, 510}, full_hd,
       ResizePlan{{542, 452}, {1021, 458}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_resize(c.width, c.height, c.scale, c.position, c.current, c.monitor);
    ASSERT_EQ(plan.has_value(), c.expected.has_value());
    if (!plan) continue;
    EXPECT_EQ(plan->size, c.expected->size);
    EXPECT_EQ(plan->position, c.expected->position);
    EXPECT_EQ(plan->resize_first, c.expected->resize_first);
  }
}

}  // namespace
}  // namespace kittora::pet_window
