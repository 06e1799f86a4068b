#include "channel/program/search_worker.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include <glog/logging.h>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "util/spare_cpus.h"

namespace {
// The I/O signal monitor's: the highest but five.
constexpr int kPriority = RTT::os::HighestPriority - 5;
}  // namespace

SearchWorker::SearchWorker(Found found) : m_found_handler(std::move(found)) {
  sem_init(&m_wake, 0, 0);
  m_thread = std::thread(&SearchWorker::Run, this);
}

SearchWorker::~SearchWorker() {
  m_quit.store(true, std::memory_order_release);
  sem_post(&m_wake);
  if (m_thread.joinable()) m_thread.join();
  sem_destroy(&m_wake);
}

void SearchWorker::PostStart() {
  m_starts.fetch_add(1);
  sem_post(&m_wake);
}

void SearchWorker::PostFound(unsigned slot) {
  // The search's own start was posted before its supervision was set, so it is counted.
  m_found[slot % kSearches].store(m_starts.load() + 1);
  sem_post(&m_wake);
}

void SearchWorker::Run() {
  RTT::os::SetThreadName(pthread_self(), "search_worker");
  // A find takes the robot's position and stops the program from here, so the worker runs at
  // the priority of the I/O step that sees the edge, under load as promptly as that step,
  // but on the CPUs no cycle is pinned to; placed again, where the cycles' CPUs changed,
  // after each wake's work rather than before it, so that a find waits for no such look.
  util::SpareCpuPlacement placement("search_worker", kPriority);
  placement.Place();
  for (;;) {
    while (sem_wait(&m_wake) != 0 && errno == EINTR) {
    }
    const bool quit = m_quit.load(std::memory_order_acquire);
    Carry();
    if (quit) return;
    placement.Place();
  }
}

void SearchWorker::TellStarts(unsigned long long upto) {
  for (; m_starts_told < upto; ++m_starts_told) LOG(WARNING) << "Start supervise event...";
}

void SearchWorker::Carry() {
  struct Find {
    unsigned long long stamp;
    unsigned order;  // from the slot after the last find carried out
    unsigned slot;
  };
  // The starts first: a start counted here came before every find not yet posted, and a
  // find posted meanwhile counts the starts before it itself.
  const unsigned long long starts = m_starts.load();
  std::vector<Find> finds;
  for (unsigned k = 0; k < kSearches; ++k) {
    const unsigned slot = (m_next + k) % kSearches;
    const unsigned long long stamp = m_found[slot].exchange(0);
    if (stamp) finds.push_back(Find{stamp, k, slot});
  }
  std::sort(finds.begin(), finds.end(),
            [](const Find& a, const Find& b) { return a.stamp != b.stamp ? a.stamp < b.stamp : a.order < b.order; });
  for (const Find& f : finds) {
    TellStarts(f.stamp - 1);
    LOG(INFO) << "Moving in value_change_event";
    m_next = (f.slot + 1) % kSearches;
    try {
      if (m_found_handler) m_found_handler(f.slot);
    } catch (const std::exception& e) {
      LOG(ERROR) << "A search's stop and restart failed: " << e.what();
    }
  }
  TellStarts(starts);
}
