#pragma once
// The platform this build runs on, as the page names it: "windows" or
// "linux". The page picks its release file and its wording by it. The
// platform's file (platform/*/platform_name_*.cc) is picked by the build.
namespace kittora {

const char* platform_name();

}  // namespace kittora
