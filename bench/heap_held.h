// Counts the bytes every malloc of the program holds (operator new's, the C
// libraries' and the C++ library's alike) by replacing the C allocation
// functions (heap_held.cpp) with ones that count and hand on to the C
// library's own. Link it only into a benchmark: sanitizers replace the same
// functions.
#pragma once

namespace bench_support {

// Bytes that every thread's allocations hold now (as the allocator sized
// them), allocated and not yet freed.
long long HeapHeldBytes();

}  // namespace bench_support
