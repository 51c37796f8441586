// Counts every heap allocation of the benchmark process, to show which paths allocate.
// Include it in exactly one source file of a benchmark program: it replaces the global
// operator new and delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace rivezara::bench {
inline std::atomic<uint64_t> allocations{0};
}  // namespace rivezara::bench

// GCC cannot see that the replaced operators pair malloc with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  rivezara::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
