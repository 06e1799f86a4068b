#pragma once

// A program task as the interrupt poller sees it: the interrupt sources of its
// interpreter, whether its program runs continuously, and the queue of interrupts its
// program execution serves. The task manager's operations "GetTaskList" and
// "GetMotionTask" hand tasks out in this form.

#include <map>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "compiler/interrupt_source.h"

class Task {
 public:
  typedef std::map<unsigned long, boost::shared_ptr<InterruptSource>> InterruptSourceTable;

  virtual ~Task() = default;

  // The interpreter's interrupt source table itself (not a copy).
  virtual boost::shared_ptr<InterruptSourceTable> GetInterruptSourceTable() = 0;
  // The lock under which the interpreter changes that table; a reader walks it holding
  // the lock and calls AddInterruptToQueue only after releasing it.
  virtual boost::shared_ptr<boost::mutex> GetInterruptTableMutex() = 0;
  // True while the task's program runs continuously.
  virtual bool IsTaskConstantRunning() = 0;
  // Queues the trap routine connected to the number, under the task's own lock.
  virtual void AddInterruptToQueue(unsigned long number) = 0;
};

// The task whose program moves the robot.
class MotionTask : public Task {};
