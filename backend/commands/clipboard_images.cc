#include "commands/clipboard_images.h"

#include "clipboard_watch/capture.h"
#include "db/picture_reader.h"
#include "models/clipboard.h"

namespace kittora {

bool is_clipboard_image_request(std::string_view path) {
  return path.starts_with(kClipboardImagesPrefix);
}

app_uri::Resource serve_clipboard_image(ClipboardPictureReader& pictures, std::string_view path) {
  app_uri::Resource out;
  const std::optional<int64_t> id = clipboard_image_id(path);
  if (!id) return out;
  Result<std::optional<std::string>> data = pictures.image_data(*id);
  if (!data.ok()) {
    out.status = 500;
    return out;
  }
  if (!data.value()) return out;
  Result<std::string> png = decode_data_url(*data.value());
  if (!png.ok()) return out;
  out.status = 200;
  out.content_type = "image/png";
  out.body = std::move(png).value();
  return out;
}

}  // namespace kittora
