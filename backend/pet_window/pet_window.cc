#include "pet_window/pet_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kittora::pet_window {
namespace {

constexpr double kRightMargin = 28;
constexpr double kBottomMargin = 68;
constexpr double kMinWidth = 360, kMaxWidth = 560;
constexpr double kMinHeight = 280, kMaxHeight = 600;
constexpr int32_t kSlack = 2;

int32_t to_physical(double logical, double scale) {
  return static_cast<int32_t>(std::lround(logical * scale));  // halves away from zero
}

}  // namespace

Point bottom_right_position(double scale, Size monitor, std::optional<Size> window) {
  Size w;
  if (window && window->width != 0 && window->height != 0) {
    w = *window;
  } else {
    w = {static_cast<int32_t>(kDefaultWidth * scale), static_cast<int32_t>(kDefaultHeight * scale)};
  }
  const auto right = static_cast<int32_t>(std::floor(kRightMargin * scale));
  const auto bottom = static_cast<int32_t>(std::floor(kBottomMargin * scale));
  return {std::max(0, monitor.width - (w.width + right)),
          std::max(0, monitor.height - (w.height + bottom))};
}

std::optional<ResizePlan> plan_resize(double width, double height, double scale, Point position,
                                      Size current, std::optional<Rect> monitor) {
  const Size target{to_physical(std::clamp(width, kMinWidth, kMaxWidth), scale),
                    to_physical(std::clamp(height, kMinHeight, kMaxHeight), scale)};
  const int32_t dw = current.width - target.width;
  const int32_t dh = current.height - target.height;
  if (std::abs(dw) <= kSlack && std::abs(dh) <= kSlack) return std::nullopt;

  Point next{position.x + dw / 2, position.y + dh};
  if (monitor) {
    const Rect& m = *monitor;
    next.x = std::clamp(next.x, m.x, std::max(m.x, m.x + m.width - target.width));
    next.y = std::clamp(next.y, m.y, std::max(m.y, m.y + m.height - target.height));
  }
  return ResizePlan{target, next, current.height > target.height};
}

}  // namespace kittora::pet_window
