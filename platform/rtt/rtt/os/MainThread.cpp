#include "rtt/os/MainThread.hpp"

#include <pthread.h>
#include <sched.h>

#include "rtt/os/threads.hpp"

namespace RTT {
namespace os {

MainThread::MainThread() : m_thread(static_cast<unsigned long>(pthread_self())) {}

ThreadInterface* MainThread::Instance() {
  static MainThread instance;
  return &instance;
}

namespace {
// Created during static initialisation, i.e. by the process's main thread, whichever
// thread asks for it first later on.
const ThreadInterface* const g_main_thread = MainThread::Instance();
}  // namespace

int MainThread::getScheduler() const {
  int policy = SCHED_OTHER;
  sched_param param{};
  pthread_getschedparam(static_cast<pthread_t>(m_thread), &policy, &param);
  return policy == SCHED_FIFO || policy == SCHED_RR ? ORO_SCHED_RT : ORO_SCHED_OTHER;
}

int MainThread::getPriority() const {
  int policy = SCHED_OTHER;
  sched_param param{};
  pthread_getschedparam(static_cast<pthread_t>(m_thread), &policy, &param);
  return param.sched_priority;
}

bool MainThread::isSelf() const { return pthread_equal(pthread_self(), static_cast<pthread_t>(m_thread)) != 0; }

}  // namespace os
}  // namespace RTT
