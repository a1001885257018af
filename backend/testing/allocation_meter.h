#pragma once
// How much memory code under test holds at its peak, asserted as a bound
// instead of through timing or the process's size. The test binary's
// operator new and delete count what the calling thread allocates while a
// meter is alive. malloc called directly (libpng, zlib, SQLite) is not seen.
#include <cstddef>
#include <cstdint>

namespace kittora::testing {

// One meter at a time on a thread; allocations of other threads are not counted.
class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most bytes this thread held at once since the meter started, above
  // what it held then.
  size_t peak_bytes() const;
};

}  // namespace kittora::testing
