#include "core/thread_priority.h"

#include <sys/resource.h>

namespace kittora {

// On Linux the nice value belongs to the thread, not the process: `who` 0 is
// the calling thread (setpriority(2), "Bugs").
void lower_current_thread_priority() { (void)setpriority(PRIO_PROCESS, 0, 10); }

}  // namespace kittora
