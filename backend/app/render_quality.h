#pragma once
// How the pages draw the cat, and whether WebKit composites with GL. The
// `full` tier is the cat as designed; the `software` tier draws the same cat
// more cheaply for software rasterisers. `auto` lets the GL renderer decide.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kittora {

enum class RenderQuality { kAuto, kFull, kSoftware };

// "auto", "full" or "software"; anything else is nullopt.
std::optional<RenderQuality> parse_render_quality(std::string_view text);
std::string_view render_quality_name(RenderQuality quality);

// Whether a GL renderer string names a software rasteriser (Mesa's llvmpipe
// or softpipe, SwiftShader, Microsoft's Basic Render Driver, ...).
bool is_software_renderer(std::string_view renderer);

// The quality the pages are told: `auto` becomes `full` or `software` when
// the renderer is known (WebKit may hide it from the page), and stays `auto`
// otherwise (the page then asks its own context).
RenderQuality resolve_render_quality(RenderQuality quality, const std::optional<std::string>& renderer);

// What lies behind a web view's page: the pet's window is see-through.
enum class ViewBackground { kOpaque, kTransparent };

// Whether a web view may composite with GL. Without compositing WebKitGTK
// paints a see-through view's changed parts over what it drew there before,
// so every place the cat has been would stay on the desktop: the pet's view
// always composites. An opaque view does not on software GL (Mesa's software
// rasteriser crashed WebKit's compositor thread) nor when the renderer
// cannot be read; on hardware GL WebKit's own policy holds.
bool gl_compositing_allowed(RenderQuality quality, const std::optional<std::string>& renderer,
                            ViewBackground background);

// An environment variable the app sets for the web processes it starts.
struct WebProcessSetting {
  std::string_view name;
  std::string_view value;
  bool operator==(const WebProcessSetting&) const = default;
};

// What the web processes inherit on the software tier, each left out where
// the user set it (`user_value(name)` non-empty):
//   - LP_NUM_THREADS=1: Mesa llvmpipe's rasteriser threads. Mesa's default, a
//     thread per processor, spent more on handing each small frame's tiles
//     out and waking its threads than on drawing them.
//   - WEBKIT_SKIA_ENABLE_CPU_RENDERING=1: WebKit paints the page's layers on
//     the CPU instead of through GL, which on a software rasteriser is the CPU
//     too, with GL's shader programs and caches on top.
// Nothing on any other tier (the page decides for itself under `auto`).
std::vector<WebProcessSetting> web_process_settings(
    RenderQuality told, const std::function<const char*(std::string_view)>& user_value);

}  // namespace kittora
