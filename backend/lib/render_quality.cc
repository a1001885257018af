#include "lib/render_quality.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kittora {

std::optional<RenderQuality> parse_render_quality(std::string_view text) {
  if (text == "auto") return RenderQuality::kAuto;
  if (text == "full") return RenderQuality::kFull;
  if (text == "software") return RenderQuality::kSoftware;
  return std::nullopt;
}

std::string_view render_quality_name(RenderQuality quality) {
  switch (quality) {
    case RenderQuality::kFull:
      return "full";
    case RenderQuality::kSoftware:
      return "software";
    case RenderQuality::kAuto:
      break;
  }
  return "auto";
}

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "swiftshader", "software", "basic render driver"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

RenderQuality resolve_render_quality(RenderQuality quality, const std::optional<std::string>& renderer) {
  if (quality != RenderQuality::kAuto || !renderer || renderer->empty()) return quality;
  return is_software_renderer(*renderer) ? RenderQuality::kSoftware : RenderQuality::kFull;
}

bool gl_compositing_allowed(RenderQuality quality, const std::optional<std::string>& renderer,
                            ViewBackground background) {
  if (background == ViewBackground::kTransparent) return true;
  switch (quality) {
    case RenderQuality::kFull:
      return true;
    case RenderQuality::kSoftware:
      return false;
    case RenderQuality::kAuto:
      break;
  }
  return renderer.has_value() && !renderer->empty() && !is_software_renderer(*renderer);
}

std::optional<std::string_view> raster_threads_setting(RenderQuality told, const char* user_value) {
  if (told != RenderQuality::kSoftware || (user_value && *user_value)) return std::nullopt;
  return "1";
}

}  // namespace kittora
