#pragma once

// Counts the heap allocations of the calling thread. Including this header replaces
// malloc and its relatives for the whole program (Eigen and KDL arrays allocate through
// malloc, operator new does too): include it in exactly one source of a test program of
// its own, so that the replacement affects nothing else.

#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace varnos {
namespace test {
namespace alloc_counter {
inline thread_local bool t_counting = false;
inline thread_local long t_allocations = 0;
inline void Count() {
  if (t_counting) ++t_allocations;
}
}  // namespace alloc_counter

// The allocations `f` makes in the calling thread.
template <typename F>
long Allocations(F f) {
  alloc_counter::t_allocations = 0;
  alloc_counter::t_counting = true;
  f();
  alloc_counter::t_counting = false;
  return alloc_counter::t_allocations;
}

}  // namespace test
}  // namespace varnos

extern "C" {
void* malloc(std::size_t n) noexcept {
  varnos::test::alloc_counter::Count();
  return __libc_malloc(n);
}
void* calloc(std::size_t a, std::size_t b) noexcept {
  varnos::test::alloc_counter::Count();
  return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) noexcept {
  varnos::test::alloc_counter::Count();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) noexcept {
  varnos::test::alloc_counter::Count();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  varnos::test::alloc_counter::Count();
  *out = __libc_memalign(align, n);
  return *out ? 0 : 12;
}
}
