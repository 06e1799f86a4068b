#pragma once

// Counts the heap allocations and frees of the calling thread, and holds the heap calls of
// a thread that asks for it at a gate (HeapGate). Including this header
// replaces malloc, free and their relatives for the whole program (Eigen and KDL arrays
// allocate through malloc, operator new does too): include it in exactly one source of a test program of
// its own, so that the replacement affects nothing else.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace varnos {
namespace test {

// Holds the heap calls (allocations and frees) of the thread that asked for it, each until
// the test lets it pass, as a heap kept busy by other load would: whatever that thread holds
// meanwhile (a lock) stays held. Each call waits at most `limit`, so that a failing test never
// hangs. Waiting at the gate allocates nothing.
class HeapGate {
 public:
  explicit HeapGate(std::chrono::milliseconds limit = std::chrono::seconds(10)) : m_limit(limit) {}
  // From the calling thread: its heap calls wait at the gate until StopHolding.
  void HoldThisThread();
  void StopHolding();
  // Until a held call waits (true) or the held thread stops holding (false); false after
  // `limit` too.
  bool WaitHeld(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_waiting || m_stopped; });
    return m_waiting;
  }
  // Lets the waiting call go.
  void Pass() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting = false;
    ++m_passes;
    m_changed.notify_all();
  }
  // Every call passes from now on.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // The held thread's heap call.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_open) return;
    m_waiting = true;
    m_changed.notify_all();
    const unsigned long passes = m_passes;
    m_changed.wait_for(lock, m_limit, [&] { return m_open || m_passes != passes; });
    m_waiting = false;
  }

 private:
  const std::chrono::milliseconds m_limit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_waiting = false;
  bool m_stopped = false;
  bool m_open = false;
  unsigned long m_passes = 0;
};

namespace alloc_counter {
inline thread_local HeapGate* t_gate = nullptr;
// A heap call of the calling thread: at its gate, if it has one (not again from inside).
inline void Gate() {
  HeapGate* gate = t_gate;
  if (gate == nullptr) return;
  t_gate = nullptr;
  gate->Wait();
  t_gate = gate;
}
inline thread_local bool t_counting = false;
inline thread_local long t_allocations = 0;
inline thread_local long t_frees = 0;
inline void Count() {
  if (t_counting) ++t_allocations;
  Gate();
}
inline void CountFree(void* p) {
  if (t_counting && p) ++t_frees;
  if (p) Gate();
}
}  // namespace alloc_counter

inline void HeapGate::HoldThisThread() { alloc_counter::t_gate = this; }
inline void HeapGate::StopHolding() {
  alloc_counter::t_gate = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stopped = true;
  m_changed.notify_all();
}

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
