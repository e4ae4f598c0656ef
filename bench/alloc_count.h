// Counts the allocations of the whole program: the global allocation
// functions are replaced (in alloc_count.cpp, apart from their callers so that
// none of them is inlined away).
#pragma once

namespace bench {
long AllocationCount();
}  // namespace bench
