#pragma once
// Geometry of the pet window, in physical pixels, free of any window system:
// the shell reads scale, monitor and window numbers, asks these functions
// where the window goes, and applies the answer.
#include <cstdint>
#include <optional>

namespace kittora::pet_window {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The pet window's size at creation, in logical pixels.
inline constexpr int32_t kDefaultWidth = 390;
inline constexpr int32_t kDefaultHeight = 340;

// Bottom-right corner of a monitor of full size `monitor` (the taskbar is not
// subtracted; the bottom margin leaves room for it). `window` is the outer
// size, or nullopt when it could not be read; a zero size counts as unread.
// The monitor origin is deliberately not added: the result is taken as
// desktop coordinates.
Point bottom_right_position(double scale, Size monitor, std::optional<Size> window);

// How to fit the window to a new logical size.
struct ResizePlan {
  Size size;             // new physical size
  Point position;        // new physical position
  bool resize_first;     // the window gets shorter: resize, then move
};

// Fits the window at `position` with outer size `current` to width x height
// logical pixels (clamped to 360-560 x 280-600) around its horizontal centre,
// keeping its bottom edge, and inside `monitor` when that is known. nullopt
// when the physical size is already within 2 pixels in both directions.
std::optional<ResizePlan> plan_resize(double width, double height, double scale, Point position,
                                      Size current, std::optional<Rect> monitor);

}  // namespace kittora::pet_window
