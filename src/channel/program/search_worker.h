#pragma once

// The side of a search (SearchL) that must not run in a real-time cycle. The search's
// start (its move's start trigger, fired in the hardware cycle) and its find (the edge of
// the supervised signal, seen in the I/O signal monitor's step) only post here, without a
// lock, an allocation or a wait. The thread "search_worker" sleeps until something is
// posted, writes their lines and runs what a find does (store the point, stop the program,
// wait for it and start it again: long), one find after the other; each start's line comes
// before the line of every find posted after it. It runs at the I/O step's priority on the
// CPUs no cycle is pinned to, so that a find's point and stop come as promptly as that
// step under load, without holding up a cycle.
//
// Threads: PostStart and PostFound from any thread; the worker is made and ended on an
// ordinary one (program execution, the task's end). The end carries out what was posted
// before it.

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include <semaphore.h>

class SearchWorker {
 public:
  // Searches set up that a find may still come for: slots taken in turn.
  static constexpr unsigned kSearches = 4;
  // What a find does, on the worker's thread, with the search's slot.
  using Found = std::function<void(unsigned slot)>;

  explicit SearchWorker(Found found);
  ~SearchWorker();
  SearchWorker(const SearchWorker&) = delete;
  SearchWorker& operator=(const SearchWorker&) = delete;

  // A search move began.
  void PostStart();
  // The search of `slot` found its signal.
  void PostFound(unsigned slot);

 private:
  void Run();
  void Carry();  // the worker's: everything posted, in order
  void TellStarts(unsigned long long upto);

  Found m_found_handler;
  std::atomic<unsigned long long> m_starts{0};
  // Per slot: 0, or the count of starts posted before its find, plus one.
  std::array<std::atomic<unsigned long long>, kSearches> m_found{};
  unsigned long long m_starts_told = 0;  // the worker's
  unsigned m_next = 0;                   // the worker's: the slot after the last find carried out
  std::atomic<bool> m_quit{false};
  sem_t m_wake;
  std::thread m_thread;
};
