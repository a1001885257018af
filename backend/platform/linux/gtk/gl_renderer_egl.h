#pragma once
// The GL renderer the web views will draw with, as its driver names it.
#include <optional>
#include <string>

namespace kittora {

// Asks EGL (the platform WebKit uses) for the renderer string of a small
// off-screen GLES context on the default display, then lets everything go.
// nullopt when no context can be made. Thread: main loop, before the web
// views are created.
std::optional<std::string> query_gl_renderer();

}  // namespace kittora
