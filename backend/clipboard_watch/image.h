#pragma once
// Pictures on their way between the clipboard and the history: size rules,
// nearest-neighbour downscaling and PNG coding (libpng).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kittora {

// Largest side a clipboard picture may have; larger ones are not recorded.
inline constexpr uint32_t kMaxSourceSide = 8192;
// Largest side of a stored picture.
inline constexpr uint32_t kMaxStoredSide = 960;

// 8-bit RGBA pixels, rows top to bottom, no padding.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The stored size of a width x height picture: unchanged up to 960 on both
// sides, else the longer side becomes 960 and the other is scaled with integer
// division (at least 1). A square counts as wide.
Size stored_size(uint32_t width, uint32_t height);

// Source coordinate that output coordinate `out` samples, for a side of
// `src` pixels drawn into `dst` pixels.
inline uint32_t nearest_source(uint32_t out, uint32_t src, uint32_t dst) {
  return static_cast<uint32_t>(uint64_t{out} * src / dst);
}

// Nearest-neighbour resampling of a whole picture to `size`.
RgbaImage resample_nearest(const RgbaImage& src, Size size);

// RGBA PNG, 8 bits per channel. Errors carry libpng's text.
Result<std::string> encode_png(const RgbaImage& image);

// A decoded PNG and the size it had in the file.
struct DecodedPng {
  RgbaImage image;
  Size source;
};

// Decodes any PNG (palette, grey, 16-bit, interlaced, with or without alpha)
// to RGBA; with `downscale` the picture comes out at stored_size() of the
// source, sampled while decoding. Besides the output it holds one source row
// and a few indexes, interlaced files included. Sides above kMaxSourceSide
// are refused before any pixel is decoded. Errors carry libpng's text.
Result<DecodedPng> decode_png(std::string_view png, bool downscale);

}  // namespace kittora
