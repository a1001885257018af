// The product build: no stand-in page engine.
#include "platform/win32/page_engine_pipe.h"

namespace kittora {

bool pipe_engine_compiled_in() { return false; }

std::unique_ptr<PageEngine> make_pipe_engine(ShellHost&, ShellCore&, std::wstring, ProbeFn) { return nullptr; }

}  // namespace kittora
