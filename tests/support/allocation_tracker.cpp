/*
 * Sends the replaced global new and delete through Allocate and Free, which keep the counts that
 * the test_support functions read. Program-wide totals are relaxed atomics, exact as sums but
 * ordering nothing between threads. Per-thread figures need no atomics, since each thread touches
 * only its own.
 */
#include "allocation_tracker.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long long> g_held{0};
thread_local long t_allocations = 0;
thread_local std::size_t t_largest = 0;

void* Allocate(std::size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  if (size > t_largest) t_largest = size;
  // malloc(0) may return null, which operator new would take for a failure, so an empty request
  // asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  // Adds the usable size, not the requested one, because Free gets only the pointer and must
  // subtract the same amount.
  if (p != nullptr) g_held.fetch_add(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  // Read before the free, after which the block may not be examined.
  g_held.fetch_sub(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace test_support {

long AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
long long HeldBytes() { return g_held.load(std::memory_order_relaxed); }
long ThreadAllocationCount() { return t_allocations; }
std::size_t ThreadLargestAllocation() { return t_largest; }
void ResetThreadLargestAllocation() { t_largest = 0; }

}  // namespace test_support

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
