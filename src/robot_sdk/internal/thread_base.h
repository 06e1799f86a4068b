#pragma once

// One object, one detached platform thread: the thread runs `routine` and then deletes the
// object, also when the thread is cancelled. Objects of derived classes are therefore
// created with new and never deleted from outside their own thread once started.

namespace robot_api {

class ThreadBase {
 public:
  virtual ~ThreadBase() = default;

  // Creates the thread (default attributes) running `routine`; 0 or the platform's error.
  virtual int start();
  // The thread body.
  virtual void routine() = 0;
  // 0 when `tid` is this object's thread, -1 otherwise.
  virtual int equal(unsigned long tid);
  virtual int detach();
  virtual int join(unsigned long tid);
  [[noreturn]] virtual void exit();
  virtual int cancel(unsigned long tid);
  // Cancels the object's own thread.
  virtual int destroy();

  // Thread entry: runs `routine` of the object `arg`, then deletes it through `cleaner`.
  static void* work(void* arg);
  // Deletes the object `arg` through its virtual destructor.
  static void cleaner(void* arg);
  // The stored thread id; when none is stored yet, the calling thread's id is stored first.
  unsigned long GetTid();
  // Starts the thread detached; one that cannot be started is reported on standard output
  // (the object then stays the caller's). 0 or the platform's error.
  int runflow();

 protected:
  unsigned long m_tid = 0;
};

}  // namespace robot_api
