#pragma once

#include "rtt/os/ThreadInterface.hpp"

namespace RTT {
namespace os {

// The process's main thread as a thread object: the thread that created it first.
// Activities without a thread of their own report it as theirs.
class MainThread : public ThreadInterface {
 public:
  static ThreadInterface* Instance();
  static void Release() {}

  const char* getName() const override { return "main"; }
  int getScheduler() const override;
  int getPriority() const override;
  Seconds getPeriod() const override { return 0.0; }
  bool isSelf() const override;
  void setStopTimeout(Seconds) override {}
  Seconds getStopTimeout() const override { return 1.0; }

 private:
  MainThread();
  unsigned long m_thread;
};

}  // namespace os
}  // namespace RTT
