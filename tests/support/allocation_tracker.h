// Counts the program's allocations by replacing the global allocation
// functions (in allocation_tracker.cpp, apart from their callers so that none
// of them is inlined away). Link it only into programs that measure
// allocations: the tests that show a path allocates nothing (or little), and
// the benchmarks.
#pragma once

#include <cstddef>

namespace test_support {

// Allocations made by every thread since the program started.
long AllocationCount();
// Bytes that every thread's allocations hold now (as the allocator sized
// them), allocated and not yet freed.
long long HeldBytes();
// Allocations made by the calling thread since it started.
long ThreadAllocationCount();
// The largest single allocation of the calling thread since the last reset.
std::size_t ThreadLargestAllocation();
void ResetThreadLargestAllocation();

}  // namespace test_support
