#pragma once
// Background work that must yield to the main loop and the pages. The
// platform's file (platform/*/thread_priority_*.cc) is picked by the build.

namespace kittora {

// Thread: the one to lower. Lowers the calling thread's scheduling priority
// (Linux: nice 10 for this thread only; Windows: below normal). Best-effort.
void lower_current_thread_priority();

}  // namespace kittora
