#include "clipboard_watch/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <functional>

#include "testing/allocation_meter.h"

namespace kittora {
namespace {

// A picture whose every pixel tells where it came from: R = x, G = y, B = x+y,
// A = 255 - x (all modulo 256).
RgbaImage gradient(uint32_t w, uint32_t h) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.rgba.data() + (size_t{y} * w + x) * 4;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y), p[3] = static_cast<uint8_t>(255 - x);
    }
  }
  return img;
}

const uint8_t* pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
  return img.rgba.data() + (size_t{y} * img.width + x) * 4;
}

// Writes a PNG of another colour type than ours, the way other programs do.
std::string write_png(uint32_t w, uint32_t h, int color_type, int depth, bool interlaced,
                      const std::vector<uint8_t>& samples, int channels) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    png_set_PLTE(png, info, palette, 2);
  }
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // samples given little-endian
  png_set_interlace_handling(png);
  const size_t stride = size_t{w} * channels * (depth / 8);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(samples.data() + y * stride);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An interlaced RGBA PNG whose rows are made one at a time by `row_of` (so a
// large one never exists whole in the test either).
std::string write_interlaced_rgba(uint32_t w, uint32_t h, const std::function<void(uint32_t, uint8_t*)>& row_of) {
  std::string out;
  std::vector<uint8_t> row(size_t{w} * 4);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < h; ++y) {
      row_of(y, row.data());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string write_interlaced(const RgbaImage& img) {
  return write_interlaced_rgba(img.width, img.height, [&img](uint32_t y, uint8_t* row) {
    std::memcpy(row, pixel(img, 0, y), size_t{img.width} * 4);
  });
}

struct SizeCase {
  uint32_t w, h;
  Size expected;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class StoredSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StoredSize, FitsTheLongerSideInto960) {
  EXPECT_EQ(stored_size(GetParam().w, GetParam().h), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredSize,
    ::testing::Values(SizeCase{960, 960, {960, 960}}, SizeCase{1, 960, {1, 960}},
                    SizeCase{961, 961, {960, 960}}, SizeCase{4000, 3000, {960, 720}},
                    SizeCase{1000, 5000, {192, 960}}, SizeCase{1920, 1080, {960, 540}},
                    SizeCase{8192, 1, {960, 1}},  // raised to 1
                    SizeCase{1, 8192, {1, 960}}, SizeCase{961, 959, {960, 958}}));

TEST(ResampleNearest, TakesTheFloorOfTheScaledCoordinate) {
  const RgbaImage src = gradient(10, 4);
  const RgbaImage out = resample_nearest(src, {4, 3});
  ASSERT_EQ(out.rgba.size(), 4u * 3 * 4);
  // x: 0,2,5,7 (x*10/4); y: 0,1,2 (y*4/3).
  const uint32_t xs[] = {0, 2, 5, 7}, ys[] = {0, 1, 2};
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(std::memcmp(pixel(out, x, y), pixel(src, xs[x], ys[y]), 4), 0) << x << "," << y;
    }
  }
}

TEST(Png, RoundTripKeepsEveryPixelWithItsAlpha) {
  const RgbaImage src = gradient(300, 200);
  Result<std::string> png = encode_png(src);
  ASSERT_TRUE(png.ok()) << png.error();
  Result<DecodedPng> back = decode_png(png.value(), /*downscale=*/false);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value().source, (Size{300, 200}));
  EXPECT_EQ(back.value().image.rgba, src.rgba);
}

TEST(Png, DownscalingWhileDecodingEqualsResamplingTheWholePicture) {
  const RgbaImage src = gradient(1500, 1100);
  const std::string png = encode_png(src).value();
  Result<DecodedPng> small = decode_png(png, /*downscale=*/true);
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small.value().source, (Size{1500, 1100}));
  EXPECT_EQ(small.value().image.rgba, resample_nearest(src, {960, 704}).rgba);
}

TEST(Png, OtherColourTypesComeOutAsRgba) {
  // 3 x 2 pictures; the interlaced one is read through the whole-picture path.
  const std::vector<uint8_t> grey = {0, 128, 255, 1, 2, 3};
  const std::vector<uint8_t> grey_alpha = {0, 10, 128, 20, 255, 30, 1, 40, 2, 50, 3, 60};
  const std::vector<uint8_t> palette = {0, 1, 0, 1, 1, 0};
  std::vector<uint8_t> rgb16(3 * 2 * 6);
  for (size_t i = 0; i < rgb16.size(); i += 2) rgb16[i + 1] = static_cast<uint8_t>(i);  // high byte

  struct Case {
    std::string png;
    std::vector<uint8_t> first_two_pixels;
  } cases[] = {
      {write_png(3, 2, PNG_COLOR_TYPE_GRAY, 8, false, grey, 1), {0, 0, 0, 255, 128, 128, 128, 255}},
      {write_png(3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, grey_alpha, 2),
       {0, 0, 0, 10, 128, 128, 128, 20}},
      {write_png(3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, palette, 1),
       {10, 20, 30, 255, 200, 100, 50, 255}},
      {write_png(3, 2, PNG_COLOR_TYPE_RGB, 16, true, rgb16, 3), {0, 2, 4, 255, 6, 8, 10, 255}},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.png.empty());
    Result<DecodedPng> d = decode_png(c.png, true);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_EQ(d.value().image.rgba.size(), 3u * 2 * 4);
    EXPECT_EQ(std::vector<uint8_t>(d.value().image.rgba.begin(), d.value().image.rgba.begin() + 8),
              c.first_two_pixels);
  }
}

TEST(Png, InterlacedPicturesComeOutPixelForPixelAsTheSameOneWrittenPlain) {
  // Small sides leave some of the seven passes empty.
  const Size sizes[] = {{1, 1}, {2, 9}, {9, 2}, {5, 3}, {8, 8}, {33, 17}, {1500, 1100}, {700, 2000}};
  for (const Size size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    const RgbaImage src = gradient(size.width, size.height);
    const std::string png = write_interlaced(src);
    ASSERT_FALSE(png.empty());
    Result<DecodedPng> whole = decode_png(png, /*downscale=*/false);
    Result<DecodedPng> small = decode_png(png, /*downscale=*/true);
    ASSERT_TRUE(whole.ok()) << whole.error();
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(whole.value().image.rgba, src.rgba);
    EXPECT_EQ(small.value().source, size);
    EXPECT_EQ(small.value().image.rgba, resample_nearest(src, stored_size(size.width, size.height)).rgba);
  }
}

TEST(Png, ALargeInterlacedPictureIsNeverHeldWhole) {
  // 4096 x 4096: 64 MiB as RGBA, a PNG of a few hundred kilobytes.
  constexpr uint32_t kSide = 4096;
  const std::string png = write_interlaced_rgba(kSide, kSide, [](uint32_t y, uint8_t* row) {
    for (uint32_t x = 0; x < kSide; ++x) {
      uint8_t* p = row + size_t{x} * 4;
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y), p[3] = 255;
    }
  });
  ASSERT_FALSE(png.empty());
  Result<DecodedPng> decoded = Error{""};
  size_t peak = 0;
  {
    kittora::testing::AllocationMeter meter;
    decoded = decode_png(png, /*downscale=*/true);
    peak = meter.peak_bytes();
  }
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().source, (Size{kSide, kSide}));
  const RgbaImage& image = decoded.value().image;
  ASSERT_EQ(image.width, 960u);
  // Output (100, 7) samples source (426, 29).
  EXPECT_EQ(std::vector<uint8_t>(pixel(image, 100, 7), pixel(image, 100, 7) + 4),
            (std::vector<uint8_t>{uint8_t(426), 29, uint8_t(426 ^ 29), 255}));
  // The stored picture (3.5 MiB), one source row and the sampling indexes.
  const size_t stored = size_t{960} * 960 * 4;
  EXPECT_LT(peak, stored + (1 << 20)) << peak;
}

TEST(Png, RefusesOversizedDamagedAndForeignData) {
  const RgbaImage wide = gradient(8193, 1);
  const std::string too_wide = encode_png(wide).value();
  EXPECT_FALSE(decode_png(too_wide, true).ok());
  EXPECT_TRUE(decode_png(encode_png(gradient(8192, 1)).value(), true).ok());

  std::string truncated = encode_png(gradient(50, 50)).value();
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decode_png(truncated, true).ok());
  Result<DecodedPng> not_png = decode_png("GIF89a....", true);
  ASSERT_FALSE(not_png.ok());
  EXPECT_EQ(not_png.error(), "png: not a PNG file");
}

}  // namespace
}  // namespace kittora
