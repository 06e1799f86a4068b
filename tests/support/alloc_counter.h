#pragma once

// Counts the heap allocations and frees of the calling thread. Including this header
// replaces malloc, free and their relatives for the whole program (Eigen and KDL arrays
// allocate through malloc, operator new does too): include it in exactly one source of a test program of
// its own, so that the replacement affects nothing else.

#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace varnos {
namespace test {
namespace alloc_counter {
inline thread_local bool t_counting = false;
inline thread_local long t_allocations = 0;
inline thread_local long t_frees = 0;
inline void Count() {
  if (t_counting) ++t_allocations;
}
inline void CountFree(void* p) {
  if (t_counting && p) ++t_frees;
}
}  // namespace alloc_counter

struct HeapCalls {
  long allocations = 0;
  long frees = 0;
};

// The allocations and frees `f` makes in the calling thread.
template <typename F>
HeapCalls CountHeapCalls(F f) {
  alloc_counter::t_allocations = 0;
  alloc_counter::t_frees = 0;
  alloc_counter::t_counting = true;
  f();
  alloc_counter::t_counting = false;
  return HeapCalls{alloc_counter::t_allocations, alloc_counter::t_frees};
}

// The heap calls `f` makes in the calling thread: its allocations and its frees. A cycle
// must make neither (a free takes the allocator's locks as an allocation does), so the
// cycles' tests count both.
template <typename F>
long Allocations(F f) {
  const HeapCalls calls = CountHeapCalls(f);
  return calls.allocations + calls.frees;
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
void free(void* p) noexcept {
  varnos::test::alloc_counter::CountFree(p);
  __libc_free(p);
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
