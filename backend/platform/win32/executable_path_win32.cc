// This program's path on Windows: GetModuleFileNameW (a running executable
// cannot be deleted there, so the name always starts it).
#include "core/executable_path.h"
#include "platform/win32/autostart_run_key.h"

namespace kittora {

Result<std::filesystem::path> this_program_path() {
  auto path = win32::running_executable_path();
  if (!path) return Error{path.error()};
  return std::filesystem::path(path.value());
}

}  // namespace kittora
