#pragma once
// Test build only: a page engine that loads no page and answers the bridge
// over two named pipes, \\.\pipe\<name>-pet and \\.\pipe\<name>-dashboard,
// one per window. A test connects as the page would: it writes requests as
// JSON lines ({"id":1,"cmd":"get_settings","args":{}}) and reads answers and
// events, one message per line, as kittora-headless writes them. A line
// {"id":n,"probe":"<what>"} is answered {"id":n,"ok":<probe(what)>} by the
// program itself (what the tray holds, say). Under Wine there is no WebView2
// runtime; this stands in for it so everything but WebView2 is tested.
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "platform/win32/shell_win32.h"

namespace kittora {

using ProbeFn = std::function<Result<Json>(const std::string& what)>;

// Whether this build carries the stand-in (the test build).
bool pipe_engine_compiled_in();

// Thread: main. `probe` runs on the main thread. Null when not compiled in.
std::unique_ptr<PageEngine> make_pipe_engine(ShellHost& host, ShellCore& core, std::wstring name, ProbeFn probe);

}  // namespace kittora
