#include "core/thread_priority.h"

#include <windows.h>

namespace kittora {

void lower_current_thread_priority() {
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kittora
