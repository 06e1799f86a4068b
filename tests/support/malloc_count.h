#pragma once

// Counts the heap allocations of the calling thread. Include this header in exactly one
// source file of a test program: it interposes malloc and friends for the whole program
// (Eigen, KDL and operator new all allocate through them); being a program of its own,
// the interposition affects nothing else.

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
namespace malloc_count {
inline thread_local bool t_counting = false;
inline thread_local long t_allocations = 0;
inline void Count() {
  if (t_counting) ++t_allocations;
}
}  // namespace malloc_count

// The allocations `f` makes in this thread.
template <typename F>
long Allocations(F f) {
  malloc_count::t_allocations = 0;
  malloc_count::t_counting = true;
  f();
  malloc_count::t_counting = false;
  return malloc_count::t_allocations;
}

}  // namespace test
}  // namespace varnos

extern "C" {
void* malloc(std::size_t n) {
  varnos::test::malloc_count::Count();
  return __libc_malloc(n);
}
void* calloc(std::size_t a, std::size_t b) {
  varnos::test::malloc_count::Count();
  return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) {
  varnos::test::malloc_count::Count();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  varnos::test::malloc_count::Count();
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  varnos::test::malloc_count::Count();
  *out = __libc_memalign(align, n);
  return *out ? 0 : 12;
}
}
