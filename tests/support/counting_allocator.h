#pragma once

// Replaces the global allocation functions so that a test can count the allocations and
// frees of its own thread: set t_counting, run the code, read t_allocations and t_frees.
// The replacement affects the whole program: include this header in exactly one source
// file of a test program of its own.
#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local long t_frees = 0;

void CountedFree(void* p) {
  if (t_counting && p) ++t_frees;
  std::free(p);
}

void* CountedAlloc(std::size_t size) {
  if (t_counting) ++t_allocations;
  return std::malloc(size ? size : 1);
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  if (t_counting) ++t_allocations;
  const std::size_t alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}

// The heap calls of `run` on this thread: its allocations and its frees (a cycle must make
// neither: a free takes the allocator's locks as an allocation does).
template <class Run>
long CountAllocations(Run run) {
  t_allocations = 0;
  t_frees = 0;
  t_counting = true;
  run();
  t_counting = false;
  return t_allocations + t_frees;
}

}  // namespace

// The replacements below pair malloc with free throughout, which the compiler cannot see
// through the operator boundary.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = CountedAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = CountedAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  void* p = CountedAlignedAlloc(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
  void* p = CountedAlignedAlloc(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
