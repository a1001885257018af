#include <cstdio>

#include "core/file_open.h"
#include "platform/win32/wide_text.h"

namespace kittora {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), win32::to_wide(mode).c_str());
}

}  // namespace kittora
