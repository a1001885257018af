#include "app/render_quality.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kittora {
namespace {

struct CompositingCase {
  RenderQuality quality;
  std::optional<std::string> renderer;
  bool allowed;
};

class GlCompositing : public testing::TestWithParam<CompositingCase> {};

// The pages' tier and the control centre's compositing follow the same
// decision; the pet's see-through view composites whatever it is.
TEST_P(GlCompositing, FollowsTheRendererUnlessOverridden) {
  const CompositingCase& c = GetParam();
  const std::string what = std::string(render_quality_name(c.quality)) + " / " + c.renderer.value_or("(unknown)");
  EXPECT_EQ(gl_compositing_allowed(c.quality, c.renderer, ViewBackground::kOpaque), c.allowed) << what;
  EXPECT_TRUE(gl_compositing_allowed(c.quality, c.renderer, ViewBackground::kTransparent)) << what;
  const RenderQuality told = resolve_render_quality(c.quality, c.renderer);
  if (c.quality == RenderQuality::kAuto && !c.renderer.value_or("").empty()) {
    EXPECT_EQ(told, c.allowed ? RenderQuality::kFull : RenderQuality::kSoftware) << what;
  } else {
    EXPECT_EQ(told, c.quality) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, GlCompositing,
    testing::Values(
        // Software rasterisers as their drivers name themselves.
        CompositingCase{RenderQuality::kAuto, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
        CompositingCase{RenderQuality::kAuto, "softpipe", false},
        CompositingCase{RenderQuality::kAuto, "Mesa X11 swrast", false},
        CompositingCase{RenderQuality::kAuto,
                        "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), "
                        "SwiftShader driver)",
                        false},
        CompositingCase{RenderQuality::kAuto, "Microsoft Basic Render Driver", false},
        CompositingCase{RenderQuality::kAuto, "GDI Generic Software Renderer", false},
        // Hardware.
        CompositingCase{RenderQuality::kAuto, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        CompositingCase{RenderQuality::kAuto, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", true},
        CompositingCase{RenderQuality::kAuto, "NVIDIA GeForce GTX 1660/PCIe/SSE2", true},
        // A renderer that cannot be read keeps compositing off.
        CompositingCase{RenderQuality::kAuto, std::nullopt, false},
        CompositingCase{RenderQuality::kAuto, "", false},
        // The override wins either way.
        CompositingCase{RenderQuality::kFull, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        CompositingCase{RenderQuality::kFull, std::nullopt, true},
        CompositingCase{RenderQuality::kSoftware, "NVIDIA GeForce GTX 1660/PCIe/SSE2", false}));

TEST(RenderQuality, ParsesTheThreeNamesOnly) {
  for (RenderQuality q : {RenderQuality::kAuto, RenderQuality::kFull, RenderQuality::kSoftware}) {
    EXPECT_EQ(parse_render_quality(render_quality_name(q)), q);
  }
  for (const char* bad : {"", "Full", "hardware", "soft", "auto "}) {
    EXPECT_EQ(parse_render_quality(bad), std::nullopt) << bad;
  }
}

struct WebProcessCase {
  RenderQuality told;
  std::map<std::string, std::string> user;  // what the user set
  std::vector<WebProcessSetting> settings;
};

class WebProcessEnvironment : public testing::TestWithParam<WebProcessCase> {};

TEST_P(WebProcessEnvironment, SoftwareTierSettingsUnlessTheUserChose) {
  const WebProcessCase& c = GetParam();
  const auto lookup = [&](std::string_view name) -> const char* {
    const auto it = c.user.find(std::string(name));
    return it == c.user.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(web_process_settings(c.told, lookup), c.settings) << render_quality_name(c.told);
}

const WebProcessSetting kOneThread{"LP_NUM_THREADS", "1"};
const WebProcessSetting kCpuPainting{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"};

INSTANTIATE_TEST_SUITE_P(
    Tiers, WebProcessEnvironment,
    testing::Values(WebProcessCase{RenderQuality::kSoftware, {}, {kOneThread, kCpuPainting}},
                    // Empty counts as unset.
                    WebProcessCase{RenderQuality::kSoftware, {{"LP_NUM_THREADS", ""}}, {kOneThread, kCpuPainting}},
                    WebProcessCase{RenderQuality::kSoftware, {{"LP_NUM_THREADS", "4"}}, {kCpuPainting}},
                    WebProcessCase{RenderQuality::kSoftware,
                                   {{"LP_NUM_THREADS", "2"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
                                   {}},
                    WebProcessCase{RenderQuality::kFull, {}, {}},
                    // The page decides for itself: Mesa's and WebKit's defaults stay.
                    WebProcessCase{RenderQuality::kAuto, {}, {}}));

}  // namespace
}  // namespace kittora
