#pragma once
// The clipboard history's pictures, served by address to our own pages: an
// item's imageData is "/clipboard-images/<id>.png" under the page's origin,
// and the shell answers that address with the row's PNG. The panel's state
// stays small and each picture crosses over once, when an <img> asks for it.
#include <string_view>

#include "shell/app_uri.h"
#include "models/clipboard.h"

namespace kittora {

class ClipboardPictureReader;

// True for any path under the pictures' folder (served here, never as a file).
bool is_clipboard_image_request(std::string_view path);

// Thread: any. 200 with the PNG of the row the path names; 404 for a
// malformed path, a missing row, a row without a picture or one whose stored
// data does not decode; 500 when the store fails. Meant to run off the main
// loop: a picture is megabytes.
app_uri::Resource serve_clipboard_image(ClipboardPictureReader& pictures, std::string_view path);

}  // namespace kittora
