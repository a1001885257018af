#include "clipboard_watch/capture.h"

#include <gtest/gtest.h>

#include "clipboard_watch/classify_text.h"
#include "clipboard_watch/dib.h"

namespace kittora {
namespace {

RgbaImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r, img.rgba[i + 1] = g, img.rgba[i + 2] = b, img.rgba[i + 3] = a;
  }
  return img;
}

// The picture stored in an item's data URL.
DecodedPng stored_picture(const CapturedItem& item) {
  Result<std::string> png = decode_data_url(*item.image_data);
  EXPECT_TRUE(png.ok());
  Result<DecodedPng> d = decode_png(png.value(), false);
  EXPECT_TRUE(d.ok());
  return d.ok() ? d.value() : DecodedPng{};
}

TEST(CaptureText, SurroundingWhiteSpaceDoesNotChangeTheRow) {
  const auto a = capture_text("  hello world\n");
  const auto b = capture_text("\thello world \u3000");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->content, "hello world");
  EXPECT_EQ(a->content_hash, b->content_hash);
  EXPECT_EQ(a->content_hash, fnv1a_hex("hello world"));
  EXPECT_EQ(a->char_count, 11u);
  EXPECT_EQ(a->category, "text");
  EXPECT_FALSE(a->image_data);
  EXPECT_FALSE(capture_text(" \n\t\u00a0"));
  EXPECT_FALSE(capture_text(""));
}

TEST(CaptureText, KeepsAtMost50000Characters) {
  std::string exact;
  for (int i = 0; i < 50'000; ++i) exact += "字";
  const auto whole = capture_text(exact);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->char_count, 50'000u);
  EXPECT_EQ(whole->content.size(), exact.size());

  const auto cut = capture_text(exact + "x");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->content, exact);
  EXPECT_EQ(cut->char_count, 50'000u);
  EXPECT_EQ(cut->content_hash, whole->content_hash);
}

TEST(CaptureText, KeepsTheTextAfterANul) {
  const auto item = capture_text(std::string_view("before\0after\0", 13));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->content, "before\uFFFDafter");
  EXPECT_EQ(item->char_count, 12u);
  EXPECT_EQ(item->content_hash, fnv1a_hex("before\uFFFDafter"));
}

TEST(CaptureText, RepairsIllFormedUtf8BeforeHashing) {
  const auto item = capture_text("caf\xE9 ok");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->content, "caf\uFFFD ok");
  EXPECT_EQ(item->char_count, 7u);
}

TEST(CapturePicture, ALargeBmpIsStoredAt960AndCaptionedWithItsSourceSize) {
  const std::string bmp = build_bmp_file(solid(4000, 3000, 10, 20, 30, 0));
  const auto item = capture_clipboard_data({ClipboardData::Kind::kBmp, bmp});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->category, "image");
  EXPECT_EQ(item->content, "截图图片 · 4000 × 3000");
  EXPECT_EQ(item->char_count, 12'000'000u);
  ASSERT_TRUE(item->image_data);
  EXPECT_TRUE(item->image_data->starts_with("data:image/png;base64,"));
  const DecodedPng stored = stored_picture(*item);
  EXPECT_EQ(stored.source, (Size{960, 720}));
  // DIB alpha is not trusted: stored opaque.
  EXPECT_EQ(std::vector<uint8_t>(stored.image.rgba.begin(), stored.image.rgba.begin() + 4),
            (std::vector<uint8_t>{10, 20, 30, 255}));
  // The hash fingerprints the stored PNG.
  EXPECT_EQ(item->content_hash, fnv1a_hex(decode_data_url(*item->image_data).value()));
}

TEST(CapturePicture, APngKeepsItsAlphaAndIsDownscaled) {
  const std::string png = encode_png(solid(1000, 5000, 1, 2, 3, 128)).value();
  const auto item = capture_clipboard_data({ClipboardData::Kind::kPng, png});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->content, "截图图片 · 1000 × 5000");
  EXPECT_EQ(item->char_count, 5'000'000u);
  const DecodedPng stored = stored_picture(*item);
  EXPECT_EQ(stored.source, (Size{192, 960}));
  EXPECT_EQ(stored.image.rgba[3], 128);
}

TEST(CapturePicture, RefusesWhatCannotBeRecorded) {
  EXPECT_FALSE(capture_clipboard_data({ClipboardData::Kind::kConcealed, "hunter2"}));
  EXPECT_FALSE(capture_clipboard_data({ClipboardData::Kind::kPng, "not a png"}));
  EXPECT_FALSE(capture_clipboard_data({ClipboardData::Kind::kBmp, "BM"}));
  const std::string dib = build_dib(solid(2, 2, 0, 0, 0, 0));
  EXPECT_FALSE(capture_clipboard_data({ClipboardData::Kind::kBmp, dib}));  // no file header
  EXPECT_TRUE(capture_clipboard_data({ClipboardData::Kind::kDib, dib}));
}

TEST(DataUrl, RoundTripsAndRejectsDamagedBase64) {
  const std::string bytes("\x89PNG\0\xff\x01", 7);
  const std::string url = png_data_url(bytes);
  EXPECT_EQ(url, "data:image/png;base64,iVBORwD/AQ==");
  EXPECT_EQ(decode_data_url(url).value(), bytes);
  EXPECT_EQ(decode_data_url("iVBORwD/AQ==").value(), bytes);  // no comma: the whole string
  EXPECT_FALSE(decode_data_url("data:image/png;base64,iVBORwD/AQ").ok());  // padding required
  EXPECT_FALSE(decode_data_url("data:image/png;base64,iVBO*wD/AQ==").ok());
  EXPECT_FALSE(decode_data_url("data:image/png;base64,iVBORwD/AQ==junk").ok());
}

}  // namespace
}  // namespace kittora
