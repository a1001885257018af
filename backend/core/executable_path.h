#pragma once
// This program's own executable, as a path that starts it again: what the
// autostart entry names and what a self-update replaces. The platform's file
// (platform/*/executable_path_*.cc) is picked by the build.
#include <filesystem>

#include "core/result.h"

namespace kittora {

// The executable's full path. On Linux, a running program whose file was
// replaced (a package upgrade renames the new file over it) is named by the
// file now at that path; when nothing is there any more, the error says so
// instead of handing out a path that no longer starts anything.
Result<std::filesystem::path> this_program_path();

}  // namespace kittora
