#pragma once
// The front-end build (frontend/dist) inside the executable: the build
// generates the table (cmake/windows.cmake), so the self-update stays a
// single-file swap.
#include <optional>
#include <string_view>

namespace kittora {

// The bytes of the embedded file at `path` ("/index.html",
// "/vendor/three.min.js"); nullopt when there is none.
std::optional<std::string_view> find_embedded_file(std::string_view path);

}  // namespace kittora
