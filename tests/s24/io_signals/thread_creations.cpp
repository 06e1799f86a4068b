/*
 * Takes the place of pthread_create and sorts each creation by the calling thread's id while a
 * cycle is marked. MarkCycle stores that id, and later calls compare their own with it. Creating
 * threads and the test share the state, so it is kept in atomics.
 */
#include "thread_creations.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<pid_t> g_cycle{0};
std::atomic<int> g_by_cycle{0};
std::atomic<int> g_by_others{0};
std::atomic<int> g_others_policy{-1};
std::atomic<bool> g_hold{false};
std::atomic<int> g_held{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT skips this definition; an ordinary lookup could find it again and recurse.
  static const Create library = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const pid_t cycle = g_cycle.load();
  if (cycle != 0 && gettid() == cycle) {
    ++g_by_cycle;
  } else if (cycle != 0) {
    g_others_policy = sched_getscheduler(0);
    // Raised before the wait so OneHeld can see it; ByOthers grows only after release.
    ++g_held;
    while (g_hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --g_held;
    ++g_by_others;
  }
  return library(thread, attr, start, arg);
}

namespace varnos {
namespace test {

void ThreadCreations::MarkCycle() {
  g_by_cycle = 0;
  g_by_others = 0;
  g_others_policy = -1;
  // Set last, since a nonzero id starts the counting.
  g_cycle = gettid();
}

void ThreadCreations::Unmark() {
  g_cycle = 0;
  Hold(false);
}

int ThreadCreations::ByCycle() { return g_by_cycle.load(); }
int ThreadCreations::ByOthers() { return g_by_others.load(); }
int ThreadCreations::OthersPolicy() { return g_others_policy.load(); }
void ThreadCreations::Hold(bool hold) { g_hold = hold; }
bool ThreadCreations::OneHeld() { return g_held.load() != 0; }

}  // namespace test
}  // namespace varnos
