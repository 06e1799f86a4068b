#include "robot_sdk/internal/thread_base.h"

#include <pthread.h>

#include <iostream>

namespace robot_api {

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "a thread id is kept as unsigned long");

namespace {

// The id is written into the object before the new thread runs, so the thread may read it.
int CreateThread(ThreadBase* object, unsigned long* tid, const pthread_attr_t* attributes) {
  return pthread_create(reinterpret_cast<pthread_t*>(tid), attributes, &ThreadBase::work, object);
}

}  // namespace

int ThreadBase::start() { return CreateThread(this, &m_tid, nullptr); }

int ThreadBase::equal(unsigned long tid) { return tid == m_tid ? 0 : -1; }

int ThreadBase::detach() { return pthread_detach(static_cast<pthread_t>(m_tid)); }

int ThreadBase::join(unsigned long tid) { return pthread_join(static_cast<pthread_t>(tid), nullptr); }

void ThreadBase::exit() { pthread_exit(nullptr); }

int ThreadBase::cancel(unsigned long tid) { return pthread_cancel(static_cast<pthread_t>(tid)); }

int ThreadBase::destroy() { return cancel(m_tid); }

void* ThreadBase::work(void* arg) {
  if (arg == nullptr) return nullptr;
  ThreadBase* self = static_cast<ThreadBase*>(arg);
  pthread_cleanup_push(&ThreadBase::cleaner, self);
  self->routine();
  pthread_cleanup_pop(1);  // deletes the object
  std::cout << "\n Clean Up！  " << std::flush;
  return nullptr;
}

void ThreadBase::cleaner(void* arg) { delete static_cast<ThreadBase*>(arg); }

unsigned long ThreadBase::GetTid() {
  if (m_tid == 0) m_tid = static_cast<unsigned long>(pthread_self());
  return m_tid;
}

// The thread is created detached rather than detached afterwards: a thread that ends at
// once deletes the object, which must then not be touched again here.
int ThreadBase::runflow() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  const int result = CreateThread(this, &m_tid, &attributes);
  pthread_attr_destroy(&attributes);
  if (result != 0) std::cout << "\n线程启动失败！id：" << GetTid() << std::flush;
  return result;
}

}  // namespace robot_api
