// Counts the heap allocations of a benchmark program: include it in exactly one source
// file of the program (it replaces the global operator new). Single-threaded benchmarks
// only: a plain counter keeps the count from costing more than the allocation.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace rivezara::bench {

inline uint64_t allocations = 0;

}  // namespace rivezara::bench

void* operator new(size_t n) {
  ++rivezara::bench::allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
