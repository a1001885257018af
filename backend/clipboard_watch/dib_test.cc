#include "clipboard_watch/dib.h"

#include <gtest/gtest.h>

#include <functional>

namespace kittora {
namespace {

void put32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (8 * i));
}

// A DIB with the given header fields and exactly enough pixel bytes; pixel
// (x, stored row r) = B x, G r, R 7.
std::string make_dib(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0,
                     uint32_t header = 40, uint32_t colours = 0) {
  const uint32_t bpp = bits / 8;
  const uint32_t rows = static_cast<uint32_t>(h < 0 ? -h : h);
  const size_t stride = (size_t(w > 0 ? w : 0) * bpp + 3) / 4 * 4;
  const size_t offset = header + (compression == 3 && header == 40 ? 12 : 0) + colours * 4;
  std::string b(offset + stride * rows, '\0');
  put32(b, 0, header);
  put32(b, 4, static_cast<uint32_t>(w));
  put32(b, 8, static_cast<uint32_t>(h));
  b[12] = 1;
  b[14] = static_cast<char>(bits);
  put32(b, 16, compression);
  put32(b, 32, colours);
  for (uint32_t r = 0; r < rows; ++r) {
    for (int32_t x = 0; x < w; ++x) {
      char* p = b.data() + offset + r * stride + size_t(x) * bpp;
      p[0] = static_cast<char>(x), p[1] = static_cast<char>(r), p[2] = 7;
      if (bpp == 4) p[3] = 0x11;
    }
  }
  return b;
}

struct ParseCase {
  const char* name;
  std::function<std::string()> block;
  bool accepted;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseDib : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDib, AcceptsOnlyWhatItCanRead) {
  EXPECT_EQ(parse_dib(GetParam().block()).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseDib,
    testing::Values(ParseCase{"rgb24", [] { return make_dib(3, 2, 24); }, true},
                    ParseCase{"rgb32_top_down", [] { return make_dib(3, -2, 32); }, true},
                    ParseCase{"bitfields_masks", [] { return make_dib(2, 2, 32, 3); }, true},
                    ParseCase{"v5_header", [] { return make_dib(2, 2, 32, 3, 124); }, true},
                    ParseCase{"colour_table", [] { return make_dib(2, 2, 24, 0, 40, 3); }, true},
                    ParseCase{"width_8192", [] { return make_dib(8192, 1, 24); }, true},
                    ParseCase{"width_8193", [] { return make_dib(8193, 1, 24); }, false},
                    ParseCase{"height_minus_8193", [] { return make_dib(1, -8193, 24); }, false},
                    ParseCase{"width_0", [] { return make_dib(0, 1, 24); }, false},
                    ParseCase{"height_0",
                              [] {
                                std::string b = make_dib(1, 1, 24);
                                put32(b, 8, 0);
                                return b;
                              },
                              false},
                    ParseCase{"bits_16",
                              [] {
                                std::string b = make_dib(2, 2, 32);
                                b[14] = 16;
                                return b;
                              },
                              false},
                    ParseCase{"rle8",
                              [] {
                                std::string b = make_dib(2, 2, 24);
                                put32(b, 16, 1);
                                return b;
                              },
                              false},
                    ParseCase{"header_39",
                              [] {
                                std::string b = make_dib(2, 2, 24);
                                put32(b, 0, 39);
                                return b;
                              },
                              false},
                    ParseCase{"header_past_block",
                              [] {
                                std::string b = make_dib(2, 2, 24);
                                put32(b, 0, 1000);
                                return b;
                              },
                              false},
                    ParseCase{"one_byte_short",
                              [] {
                                std::string b = make_dib(3, 2, 24);
                                b.pop_back();
                                return b;
                              },
                              false},
                    ParseCase{"huge_colour_count",
                              [] {
                                std::string b = make_dib(2, 2, 24);
                                put32(b, 32, 0xFFFFFFFF);
                                return b;
                              },
                              false},
                    ParseCase{"under_40_bytes", [] { return std::string(39, '\0'); }, false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseDib, PixelDataFollowsMasksAndColourTable) {
  EXPECT_EQ(parse_dib(make_dib(2, 2, 32, 3))->pixel_offset, 52u);
  EXPECT_EQ(parse_dib(make_dib(2, 2, 32, 3, 124))->pixel_offset, 124u);
  EXPECT_EQ(parse_dib(make_dib(2, 2, 24, 0, 40, 3))->pixel_offset, 52u);
  EXPECT_EQ(parse_dib(make_dib(3, 2, 24))->stride, 12u);  // 9 bytes padded to 12
}

TEST(DibToStoredRgba, ReordersChannelsRowsAndDropsSourceAlpha) {
  // Bottom-up: picture row 0 is stored row 1.
  const RgbaImage bottom_up = dib_to_stored_rgba(*parse_dib(make_dib(3, 2, 24)));
  ASSERT_EQ(bottom_up.width, 3u);
  EXPECT_EQ(std::vector<uint8_t>(bottom_up.rgba.begin(), bottom_up.rgba.begin() + 8),
            (std::vector<uint8_t>{7, 1, 0, 255, 7, 1, 1, 255}));
  const RgbaImage top_down = dib_to_stored_rgba(*parse_dib(make_dib(3, -2, 32)));
  EXPECT_EQ(std::vector<uint8_t>(top_down.rgba.begin(), top_down.rgba.begin() + 4),
            (std::vector<uint8_t>{7, 0, 0, 255}));
}

TEST(DibToStoredRgba, DownscalesLargeBitmaps) {
  const std::string block = make_dib(1000, 5000, 24);
  const RgbaImage out = dib_to_stored_rgba(*parse_dib(block));
  EXPECT_EQ(out.width, 192u);
  EXPECT_EQ(out.height, 960u);
  // Output (1, 1) samples source column 5, picture row 5 = stored row 4994.
  const uint8_t* p = out.rgba.data() + (192 + 1) * 4;
  EXPECT_EQ(p[2], 5);
  EXPECT_EQ(p[1], static_cast<uint8_t>(4994));
}

TEST(BuildDib, WritesA32BitBottomUpBitmapWithAlpha) {
  RgbaImage img{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const std::string dib = build_dib(img);
  ASSERT_EQ(dib.size(), 40u + 16);
  const std::optional<DibView> view = parse_dib(dib);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->top_down);
  EXPECT_EQ(view->bytes_per_pixel, 4u);
  EXPECT_EQ(static_cast<uint8_t>(dib[20]), 16);  // image size
  // First stored row is the picture's last: (9,10,11,12) as B,G,R,A = 11,10,9,12.
  EXPECT_EQ(dib.substr(40, 4), std::string("\x0b\x0a\x09\x0c"));
  EXPECT_EQ(dib.substr(52, 4), std::string("\x07\x06\x05\x08"));

  const std::string bmp = build_bmp_file(img);
  ASSERT_TRUE(parse_bmp_file(bmp));
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bmp[10]), 54);
  EXPECT_FALSE(parse_bmp_file(dib));
}

}  // namespace
}  // namespace kittora
