#include "app/render_quality.h"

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

std::vector<WebProcessSetting> web_process_settings(
    RenderQuality told, const std::function<const char*(std::string_view)>& user_value) {
  static constexpr WebProcessSetting kSoftwareTier[] = {
      {"LP_NUM_THREADS", "1"},
      {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
  };
  std::vector<WebProcessSetting> settings;
  if (told != RenderQuality::kSoftware) return settings;
  for (const WebProcessSetting& setting : kSoftwareTier) {
    const char* own = user_value(setting.name);
    if (!own || !*own) settings.push_back(setting);
  }
  return settings;
}

}  // namespace kittora
