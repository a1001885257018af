#include "core/platform_name.h"

namespace kittora {

const char* platform_name() { return "linux"; }

}  // namespace kittora
