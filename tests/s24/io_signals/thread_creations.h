#pragma once

// The threads that one thread of the test, marked as the cycle, creates. This program's
// pthread_create (std::thread calls it through the C library's entry, so it takes the
// library's place) counts them and forwards every call to the library's.

#include <sys/types.h>

namespace varnos {
namespace test {

struct ThreadCreations {
  // Marks the calling thread as the cycle (one at a time); its count starts at 0.
  static void MarkCycle();
  static void Unmark();
  // Threads the marked thread created since it was marked.
  static int ByCycle();
  // Threads other threads created while one was marked, and the scheduling policy the last
  // of them had when it created it (-1: none).
  static int ByOthers();
  static int OthersPolicy();
  // While held, other threads' creations wait (the thread to be is not created yet);
  // whether one waits now.
  static void Hold(bool hold);
  static bool OneHeld();
};

}  // namespace test
}  // namespace varnos
