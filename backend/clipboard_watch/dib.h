#pragma once
// Device-independent bitmaps: the picture format of the Windows clipboard and
// the body of a BMP file (image/bmp on X11) after its 14-byte file header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard_watch/image.h"

namespace kittora {

// A validated uncompressed 24- or 32-bit DIB inside a caller's block.
struct DibView {
  uint32_t width = 0;
  uint32_t height = 0;    // absolute value
  bool top_down = false;  // negative height in the header
  uint32_t bytes_per_pixel = 0;
  size_t pixel_offset = 0;
  size_t stride = 0;
  std::string_view block;
};

// Checks a BITMAPINFOHEADER-led block: header size 40.. block size, width
// 1..8192, height non-zero with |height| <= 8192, 24 or 32 bits, BI_RGB or
// BI_BITFIELDS, pixel data (after the header, the three masks of a 40-byte
// BI_BITFIELDS header and the colour table) wholly inside the block.
std::optional<DibView> parse_dib(std::string_view block);

// The DIB inside a BMP file ("BM" and 14 header bytes), checked as above.
std::optional<DibView> parse_bmp_file(std::string_view file);

// The stored picture of a DIB: downscaled to at most 960 per side, blue-green-
// red source pixels turned to opaque RGBA (a fourth source byte is ignored).
RgbaImage dib_to_stored_rgba(const DibView& dib);

// A 32-bit bottom-up BI_RGB DIB of the picture, alpha kept (BGRA).
std::string build_dib(const RgbaImage& image);

// build_dib behind a BMP file header, for image/bmp.
std::string build_bmp_file(const RgbaImage& image);

}  // namespace kittora
