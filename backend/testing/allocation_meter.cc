#include "testing/allocation_meter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace kittora::testing {
namespace {

// Constant-initialised, so reading it inside operator new needs no set-up
// even before main or while a thread ends.
struct Meter {
  bool on = false;
  int64_t held = 0;
  int64_t peak = 0;
};
thread_local Meter t_meter;

}  // namespace

AllocationMeter::AllocationMeter() { t_meter = Meter{true, 0, 0}; }
AllocationMeter::~AllocationMeter() { t_meter.on = false; }
size_t AllocationMeter::peak_bytes() const { return static_cast<size_t>(t_meter.peak); }

}  // namespace kittora::testing

// The replaceable global forms; the standard library's array and nothrow
// forms call these. A block allocated before the meter started and freed
// while it runs lowers the count: meter code that frees nothing of its
// caller's.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (kittora::testing::t_meter.on) {
    auto& m = kittora::testing::t_meter;
    m.held += static_cast<int64_t>(malloc_usable_size(p));
    if (m.held > m.peak) m.peak = m.held;
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (kittora::testing::t_meter.on) kittora::testing::t_meter.held -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
