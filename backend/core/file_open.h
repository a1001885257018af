#pragma once
// std::fopen for a path of any characters: on Windows the narrow form only
// reaches paths of the ANSI code page. The platform's file
// (platform/*/file_open_*.cc) is picked by the build.
#include <cstdio>
#include <filesystem>

namespace kittora {

std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace kittora
