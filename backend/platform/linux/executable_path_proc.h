#pragma once
// The pieces of this_program_path() on Linux, for its tests.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace kittora {

// What the kernel appends to /proc/self/exe once the running file is unlinked.
inline constexpr std::string_view kDeletedSuffix = " (deleted)";

// The program path for `link`, the text of /proc/self/exe; `running` names the
// running file itself (/proc/self/exe, which reaches it even when unlinked).
Result<std::filesystem::path> program_path_from_link(const std::string& link, const std::filesystem::path& running);

}  // namespace kittora
