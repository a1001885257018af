#pragma once
// From the bytes one clipboard target handed over to the row the history
// stores. Pure: no clipboard, no database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard_watch/image.h"
#include "core/result.h"

namespace kittora {

// What a read of the clipboard produced, in the clipboard's own formats.
struct ClipboardData {
  enum class Kind {
    kText,       // UTF-8 text (not yet trimmed)
    kPng,        // a PNG file
    kBmp,        // a BMP file (image/bmp)
    kDib,        // a bare DIB (the Windows clipboard's CF_DIB)
    kConcealed,  // offered by a password manager as secret: never recorded
  };
  Kind kind = Kind::kText;
  std::string bytes;
};

// One history row to upsert.
struct CapturedItem {
  std::string content_hash;
  std::string category;
  std::string content;
  std::optional<std::string> image_data;  // PNG data URL
  uint64_t char_count = 0;
};

// Nothing when the data is not to be recorded: blank or concealed text, a
// picture that fails the size or format checks, or a PNG encoding failure.
std::optional<CapturedItem> capture_clipboard_data(const ClipboardData& data);

// The row of a text: trimmed, capped at 50,000 characters, classified and
// hashed over its UTF-8. Nothing for blank text.
std::optional<CapturedItem> capture_text(std::string_view utf8);

// The row of a picture already at its stored size; `source` is the size it
// had on the clipboard (caption and char_count use it).
std::optional<CapturedItem> capture_picture(const RgbaImage& stored, Size source);

// "截图图片 · W × H".
std::string image_caption(uint32_t width, uint32_t height);

// "data:image/png;base64," + standard Base64 of the PNG.
std::string png_data_url(std::string_view png);

// The bytes of a Base64 data URL: the part after the first comma (the whole
// string without one) decoded as standard, padded Base64.
Result<std::string> decode_data_url(std::string_view url);

}  // namespace kittora
