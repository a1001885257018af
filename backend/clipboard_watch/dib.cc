#include "clipboard_watch/dib.h"

#include <cstring>

namespace kittora {
namespace {

uint32_t u32_at(std::string_view b, size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t u16_at(std::string_view b, size_t off) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + off);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void put_u32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u16(std::string& b, size_t off, uint16_t v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

}  // namespace

std::optional<DibView> parse_dib(std::string_view block) {
  if (block.size() < kInfoHeaderSize) return std::nullopt;
  const uint32_t header_size = u32_at(block, 0);
  const auto width = static_cast<int32_t>(u32_at(block, 4));
  const auto height = static_cast<int32_t>(u32_at(block, 8));
  const uint16_t bits = u16_at(block, 14);
  const uint32_t compression = u32_at(block, 16);
  const uint32_t colours_used = u32_at(block, 32);
  if (header_size < kInfoHeaderSize || header_size > block.size()) return std::nullopt;
  if (width <= 0 || width > static_cast<int32_t>(kMaxSourceSide)) return std::nullopt;
  if (height == 0 || height < -static_cast<int32_t>(kMaxSourceSide) ||
      height > static_cast<int32_t>(kMaxSourceSide)) {
    return std::nullopt;
  }
  if (bits != 24 && bits != 32) return std::nullopt;
  if (compression != kBiRgb && compression != kBiBitfields) return std::nullopt;

  uint64_t offset = header_size;
  if (compression == kBiBitfields && header_size == kInfoHeaderSize) offset += 12;
  offset += uint64_t{colours_used} * 4;
  if (offset >= block.size()) return std::nullopt;

  DibView dib;
  dib.width = static_cast<uint32_t>(width);
  dib.height = static_cast<uint32_t>(height < 0 ? -int64_t{height} : height);
  dib.top_down = height < 0;
  dib.bytes_per_pixel = bits / 8u;
  dib.stride = (size_t{dib.width} * dib.bytes_per_pixel + 3) / 4 * 4;
  dib.pixel_offset = static_cast<size_t>(offset);
  if (offset + uint64_t{dib.stride} * dib.height > block.size()) return std::nullopt;
  dib.block = block;
  return dib;
}

std::optional<DibView> parse_bmp_file(std::string_view file) {
  if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  return parse_dib(file.substr(kFileHeaderSize));
}

RgbaImage dib_to_stored_rgba(const DibView& dib) {
  const Size size = stored_size(dib.width, dib.height);
  RgbaImage out{size.width, size.height,
                std::vector<uint8_t>(size_t{size.width} * size.height * 4)};
  const auto* pixels = reinterpret_cast<const uint8_t*>(dib.block.data()) + dib.pixel_offset;
  for (uint32_t y = 0; y < size.height; ++y) {
    const uint32_t sy = nearest_source(y, dib.height, size.height);
    const uint32_t stored_row = dib.top_down ? sy : dib.height - 1 - sy;
    const uint8_t* row = pixels + size_t{stored_row} * dib.stride;
    uint8_t* dst = out.rgba.data() + size_t{y} * size.width * 4;
    for (uint32_t x = 0; x < size.width; ++x) {
      const uint8_t* px =
          row + size_t{nearest_source(x, dib.width, size.width)} * dib.bytes_per_pixel;
      dst[x * 4 + 0] = px[2];
      dst[x * 4 + 1] = px[1];
      dst[x * 4 + 2] = px[0];
      dst[x * 4 + 3] = 0xFF;
    }
  }
  return out;
}

std::string build_dib(const RgbaImage& image) {
  const size_t pixel_bytes = size_t{image.width} * 4 * image.height;
  std::string block(kInfoHeaderSize + pixel_bytes, '\0');
  put_u32(block, 0, kInfoHeaderSize);
  put_u32(block, 4, image.width);
  put_u32(block, 8, image.height);
  put_u16(block, 12, 1);
  put_u16(block, 14, 32);
  put_u32(block, 16, kBiRgb);
  put_u32(block, 20, static_cast<uint32_t>(pixel_bytes));
  // Rows bottom-up: the picture's first row is the block's last.
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.rgba.data() + size_t{y} * image.width * 4;
    char* dst = block.data() + kInfoHeaderSize + size_t{image.height - 1 - y} * image.width * 4;
    for (uint32_t x = 0; x < image.width; ++x) {
      dst[x * 4 + 0] = static_cast<char>(src[x * 4 + 2]);
      dst[x * 4 + 1] = static_cast<char>(src[x * 4 + 1]);
      dst[x * 4 + 2] = static_cast<char>(src[x * 4 + 0]);
      dst[x * 4 + 3] = static_cast<char>(src[x * 4 + 3]);
    }
  }
  return block;
}

std::string build_bmp_file(const RgbaImage& image) {
  std::string dib = build_dib(image);
  std::string file(kFileHeaderSize, '\0');
  file[0] = 'B';
  file[1] = 'M';
  put_u32(file, 2, static_cast<uint32_t>(kFileHeaderSize + dib.size()));
  put_u32(file, 10, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
  return file + dib;
}

}  // namespace kittora
