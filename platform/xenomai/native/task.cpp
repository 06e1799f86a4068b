/*
 * Maps each task to a detached POSIX thread and a shared record in a registry keyed by handle.
 * Creating a task only registers a record; starting it launches a thread that takes on the
 * record's name, priority and CPU before running the entry. Shadowing does the same for the
 * calling thread, without a new one. A thread-local descriptor tells the calls which task they run
 * in, and its destructor removes the record when the thread ends.
 */
#include "native/task.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "native/timer.h"
#include "rtt/os/Scheduling.hpp"
#include "rtt/os/threads.hpp"

namespace {

constexpr int kCpuShift = 8;
constexpr long long kNsPerSecond = 1000000000LL;

struct TaskRecord {
  unsigned long handle = 0;
  std::string name;
  int stack_size = 0;
  int priority = 0;
  int mode = 0;
  void (*entry)(void*) = nullptr;
  void* cookie = nullptr;
  bool started = false;  // started, or a shadowed thread
};

// Every live task by handle. Never destroyed: task threads may end during exit.
std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::map<unsigned long, std::shared_ptr<TaskRecord>>& Registry() {
  static auto* registry = new std::map<unsigned long, std::shared_ptr<TaskRecord>>;
  return *registry;
}
// Starts at 1 because handle 0 marks a descriptor that names no task.
std::atomic<unsigned long> g_next_handle{1};

// Returns a shared reference, so the record outlives the lock even if its handle is forgotten
// meanwhile.
std::shared_ptr<TaskRecord> Find(unsigned long handle) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(handle);
  return it == Registry().end() ? nullptr : it->second;
}

void Forget(unsigned long handle) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(handle);
}

std::shared_ptr<TaskRecord> NewRecord(const char* name, int stksize, int prio, int mode) {
  auto record = std::make_shared<TaskRecord>();
  record->handle = g_next_handle.fetch_add(1);
  record->name = name ? name : "";
  record->stack_size = stksize;
  record->priority = prio;
  record->mode = mode;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[record->handle] = record;
  return record;
}

// The calling thread's task, if it is one; forgotten when the thread ends.
struct SelfTask {
  RT_TASK descriptor{0};
  bool is_task = false;
  // Runs at thread exit, after the entry has returned. Once a task has deleted itself, is_task is
  // false and nothing is left to forget.
  ~SelfTask() {
    if (is_task) Forget(descriptor.handle);
  }
};
thread_local SelfTask t_self;

void BecomeTask(const TaskRecord& record) {
  if (!record.name.empty()) RTT::os::SetThreadName(pthread_self(), record.name);
  // Moves the CPU flags down to bit 0: T_CPU(2) is 0x0400, which gives mask 0x04, the bit of CPU
  // 2. Without a CPU flag the mask is 0.
  const unsigned cpu_mask = static_cast<unsigned>(record.mode & T_CPUMASK) >> kCpuShift;
  RTT::os::ApplyScheduling(pthread_self(), record.priority > 0 ? ORO_SCHED_RT : ORO_SCHED_OTHER, record.priority,
                           cpu_mask);
  t_self.descriptor.handle = record.handle;
  t_self.is_task = true;
}

bool ValidPriority(int prio) { return prio >= T_LOPRIO && prio <= T_HIPRIO; }

void* TaskThread(void* arg) {
  std::unique_ptr<std::shared_ptr<TaskRecord>> holder(static_cast<std::shared_ptr<TaskRecord>*>(arg));
  const std::shared_ptr<TaskRecord> record = *holder;
  // The heap holder only carries the reference across pthread_create; it is freed before the entry
  // runs, which may go on for the whole life of the process.
  holder.reset();
  BecomeTask(*record);
  record->entry(record->cookie);
  return nullptr;
}

}  // namespace

extern "C" {

int rt_task_create(RT_TASK* task, const char* name, int stksize, int prio, int mode) {
  if (!task || stksize < 0 || !ValidPriority(prio)) return -EINVAL;
  task->handle = NewRecord(name, stksize, prio, mode)->handle;
  return 0;
}

int rt_task_start(RT_TASK* task, void (*entry)(void* cookie), void* cookie) {
  if (!task || !entry || task->handle == 0) return -EINVAL;
  std::shared_ptr<TaskRecord> record = Find(task->handle);
  if (!record) return -ESRCH;
  {
    // Test and set happen under one lock, so of two concurrent starts one gets -EBUSY and a single
    // thread is created.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (record->started) return -EBUSY;
    record->started = true;
  }
  // Must be set before pthread_create, since the new thread reads both without a lock.
  record->entry = entry;
  record->cookie = cookie;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (record->stack_size > 0) {
    // Sizes below the system minimum are raised to it, because pthread_attr_setstacksize would
    // reject them. A size of 0 leaves the default.
    pthread_attr_setstacksize(&attr, std::max<size_t>(static_cast<size_t>(record->stack_size), PTHREAD_STACK_MIN));
  }
  pthread_t thread;
  auto* holder = new std::shared_ptr<TaskRecord>(record);
  const int rc = pthread_create(&thread, &attr, &TaskThread, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread took over the holder, so it is freed here; clearing started lets the caller try
    // again.
    delete holder;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    record->started = false;
    return -EAGAIN;
  }
  return 0;
}

int rt_task_delete(RT_TASK* task) {
  if (!task || (t_self.is_task && task->handle == t_self.descriptor.handle)) {
    if (!t_self.is_task) return -EINVAL;
    // The caller's own task: it ends when its entry returns (or, for a shadowed thread,
    // the thread is an ordinary thread again).
    Forget(t_self.descriptor.handle);
    t_self.is_task = false;
    t_self.descriptor.handle = 0;
    return 0;
  }
  if (task->handle == 0) return -EINVAL;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(task->handle);
  if (it == Registry().end()) return -ESRCH;
  // The lock is held from lookup to erase, so the started flag can't change in between.
  if (it->second->started) return -EBUSY;
  Registry().erase(it);
  return 0;
}

int rt_task_shadow(RT_TASK* task, const char* name, int prio, int mode) {
  // A thread holds one task at a time; a second shadow would overwrite the handle that its exit
  // has to forget.
  if (t_self.is_task) return -EBUSY;
  if (!ValidPriority(prio)) return -EINVAL;
  std::shared_ptr<TaskRecord> record = NewRecord(name, 0, prio, mode);
  record->started = true;
  BecomeTask(*record);
  if (task) task->handle = record->handle;
  return 0;
}

// Points into thread-local storage, so the pointer must not be used after the calling thread ends.
RT_TASK* rt_task_self(void) { return t_self.is_task ? &t_self.descriptor : nullptr; }

int rt_task_sleep(RTIME delay) {
  if (delay == 0) return 0;
  timespec request;
  request.tv_sec = static_cast<time_t>(delay / kNsPerSecond);
  request.tv_nsec = static_cast<long>(delay % kNsPerSecond);
  // An interrupted sleep writes the remaining time back into request, so the loop sleeps only the
  // rest: 2500000000 ns interrupted after 1 s goes on for about 1.5 s.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &request) == EINTR) {
  }
  return 0;
}

RTIME rt_timer_read(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so the product is computed in 64 bits: 3 s and 250 ns give
  // 3000000250.
  return static_cast<RTIME>(ts.tv_sec) * kNsPerSecond + static_cast<RTIME>(ts.tv_nsec);
}

}  // extern "C"
