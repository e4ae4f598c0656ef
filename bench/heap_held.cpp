/*
 * Replaces the program's malloc family with wrappers that call glibc's own functions and keep one
 * atomic total of the usable sizes of live blocks. A block is added after it is allocated and
 * subtracted before it is released, both times by malloc_usable_size, so the two amounts match
 * whatever size was asked for.
 */
#include "heap_held.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

// The C library's own allocator, under the names it exports beside the
// public ones.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Constant-initialized, so allocations made before main can already count. Relaxed order is
// enough: no other data depends on the total.
std::atomic<long long> g_held{0};

void* Held(void* p) {
  if (p != nullptr) g_held.fetch_add(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void Released(void* p) {
  if (p != nullptr) g_held.fetch_sub(static_cast<long long>(::malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

namespace bench_support {

long long HeapHeldBytes() { return g_held.load(std::memory_order_relaxed); }

}  // namespace bench_support

extern "C" {

void* malloc(std::size_t size) { return Held(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) { return Held(__libc_calloc(count, size)); }

void* realloc(void* p, std::size_t size) {
  // Measured before the call, since the old block may be gone after it.
  const long long before = p != nullptr ? static_cast<long long>(::malloc_usable_size(p)) : 0;
  void* moved = __libc_realloc(p, size);
  // A failed realloc keeps the old block; a zero size may free it.
  if (moved == nullptr && size != 0) return nullptr;
  g_held.fetch_sub(before, std::memory_order_relaxed);
  return Held(moved);
}

void* reallocarray(void* p, std::size_t count, std::size_t size) {
  std::size_t total = 0;
  // On overflow the old block stays allocated and counted.
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, total);
}

void free(void* p) {
  // The size can be read only while the block still exists.
  Released(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) { return Held(__libc_memalign(alignment, size)); }

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // Clearing the lowest set bit leaves 0 for a power of two: 16 & 15 is 0, but 24 & 23 is 16.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t size) { return memalign(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with pages of 4096 bytes, 5000 gives 9095 / 4096 = 2 pages, 8192
  // bytes.
  return memalign(page, (size + page - 1) / page * page);
}

}  // extern "C"
