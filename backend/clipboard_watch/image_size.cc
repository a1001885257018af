// The pictures' size rules and downscaling, free of any PNG coding.
#include "clipboard_watch/image.h"

#include <cstring>

namespace kittora {

Size stored_size(uint32_t width, uint32_t height) {
  if (width <= kMaxStoredSide && height <= kMaxStoredSide) return {width, height};
  if (width < height) {
    const auto w = static_cast<uint32_t>(uint64_t{width} * kMaxStoredSide / height);
    return {w == 0 ? 1 : w, kMaxStoredSide};
  }
  const auto h = static_cast<uint32_t>(uint64_t{height} * kMaxStoredSide / width);
  return {kMaxStoredSide, h == 0 ? 1 : h};
}

RgbaImage resample_nearest(const RgbaImage& src, Size size) {
  RgbaImage out{size.width, size.height,
                std::vector<uint8_t>(size_t{size.width} * size.height * 4)};
  for (uint32_t y = 0; y < size.height; ++y) {
    const uint8_t* row =
        src.rgba.data() + size_t{nearest_source(y, src.height, size.height)} * src.width * 4;
    uint8_t* dst = out.rgba.data() + size_t{y} * size.width * 4;
    for (uint32_t x = 0; x < size.width; ++x) {
      std::memcpy(dst + size_t{x} * 4, row + size_t{nearest_source(x, src.width, size.width)} * 4,
                  4);
    }
  }
  return out;
}

}  // namespace kittora
