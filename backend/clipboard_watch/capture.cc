#include "clipboard_watch/capture.h"

#include <sodium.h>

#include "clipboard_watch/classify_text.h"
#include "clipboard_watch/dib.h"
#include "core/utf8.h"

namespace kittora {

std::optional<CapturedItem> capture_text(std::string_view utf8) {
  const std::string clean = sanitize_utf8(utf8);
  const std::string_view trimmed = trim_unicode(clean);
  if (trimmed.empty()) return std::nullopt;
  const CharPrefix kept = utf8_prefix(trimmed, kMaxClipboardChars);
  CapturedItem item;
  item.content_hash = fnv1a_hex(kept.text);
  item.category = classify_text(kept.text);
  item.content = std::string(kept.text);
  item.char_count = kept.chars;
  return item;
}

std::string image_caption(uint32_t width, uint32_t height) {
  return "截图图片 · " + std::to_string(width) + " × " + std::to_string(height);
}

std::string png_data_url(std::string_view png) {
  std::string b64(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(png.data()),
                    png.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.pop_back();  // the terminating NUL
  return "data:image/png;base64," + b64;
}

Result<std::string> decode_data_url(std::string_view url) {
  const size_t comma = url.find(',');
  const std::string_view b64 = comma == std::string_view::npos ? url : url.substr(comma + 1);
  std::string bytes(b64.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), b64.data(),
                        b64.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return Error{"图片数据不是有效的 Base64"};
  }
  bytes.resize(len);
  return bytes;
}

std::optional<CapturedItem> capture_picture(const RgbaImage& stored, Size source) {
  Result<std::string> png = encode_png(stored);
  if (!png.ok()) return std::nullopt;
  CapturedItem item;
  item.content_hash = fnv1a_hex(png.value());
  item.category = "image";
  item.content = image_caption(source.width, source.height);
  item.image_data = png_data_url(png.value());
  item.char_count = uint64_t{source.width} * source.height;
  return item;
}

std::optional<CapturedItem> capture_clipboard_data(const ClipboardData& data) {
  switch (data.kind) {
    case ClipboardData::Kind::kText:
      return capture_text(data.bytes);
    case ClipboardData::Kind::kConcealed:
      return std::nullopt;
    case ClipboardData::Kind::kPng: {
      Result<DecodedPng> decoded = decode_png(data.bytes, /*downscale=*/true);
      if (!decoded.ok()) return std::nullopt;
      return capture_picture(decoded.value().image, decoded.value().source);
    }
    case ClipboardData::Kind::kBmp:
    case ClipboardData::Kind::kDib: {
      const std::optional<DibView> dib = data.kind == ClipboardData::Kind::kBmp
                                             ? parse_bmp_file(data.bytes)
                                             : parse_dib(data.bytes);
      if (!dib) return std::nullopt;
      return capture_picture(dib_to_stored_rgba(*dib), {dib->width, dib->height});
    }
  }
  return std::nullopt;
}

}  // namespace kittora
