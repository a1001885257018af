#pragma once
// How the pages draw the cat, and whether WebKit composites with GL. The
// `full` tier is the cat as designed; the `software` tier draws the same cat
// more cheaply for software rasterisers. `auto` lets the GL renderer decide.
#include <optional>
#include <string>
#include <string_view>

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

// The value for LP_NUM_THREADS (Mesa llvmpipe's rasteriser threads) that the
// web processes inherit: one on the software tier. Mesa's default, a thread
// per processor, spent more on handing each small frame's tiles out and
// waking its threads than on drawing them. nullopt leaves the environment as
// it is: any other tier, or a value the user set (`user_value`, empty counts
// as unset).
std::optional<std::string_view> raster_threads_setting(RenderQuality told, const char* user_value);

}  // namespace kittora
