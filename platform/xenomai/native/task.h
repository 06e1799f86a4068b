#pragma once

// Real-time tasks of the Xenomai native skin, on POSIX threads. A task is a thread with a
// name, a priority (1..99 real-time, 0 ordinary scheduling) and optionally a CPU. Without
// the privilege for real-time scheduling a task runs as an ordinary thread (one warning
// per process); it is a task all the same.
//
// Results are 0 or a negative errno value:
//   -EINVAL  bad descriptor, priority or entry
//   -EBUSY   the thread is a task already (shadow), the task was started already (start),
//            or the task runs and is not the caller (delete)
//   -ESRCH   the descriptor names no task (deleted, or ended)
//   -EAGAIN  no thread could be created

#include "native/types.h"

#define T_LOPRIO 0
#define T_HIPRIO 99
// Mode flags: floating-point use (always allowed here), CPU pinning to one of CPUs 0..7.
#define T_FPU 0x0001
#define T_CPU(cpu) (0x0100 << ((cpu) & 7))
#define T_CPUMASK 0xff00

// Task descriptor: plain data that may be zeroed; a zeroed descriptor names no task.
typedef struct rt_task_descriptor {
  unsigned long handle;
} RT_TASK;

#ifdef __cplusplus
extern "C" {
#endif

// Creates a task that does not run yet. stksize 0: the default stack size.
int rt_task_create(RT_TASK* task, const char* name, int stksize, int prio, int mode);
// Runs `entry(cookie)` in the task's thread. The task ends when `entry` returns.
int rt_task_start(RT_TASK* task, void (*entry)(void* cookie), void* cookie);
// NULL or the caller's own task: the task ends when its entry returns (call it as the
// entry's last step); other tasks: only tasks not yet started can be deleted.
int rt_task_delete(RT_TASK* task);
// Makes the calling thread a task (name, priority, mode); `task` (may be NULL) receives
// its descriptor.
int rt_task_shadow(RT_TASK* task, const char* name, int prio, int mode);
// The calling task's descriptor; NULL when the calling thread is not a task.
RT_TASK* rt_task_self(void);
// Sleeps `delay` nanoseconds (0: returns at once).
int rt_task_sleep(RTIME delay);

#ifdef __cplusplus
}
#endif
