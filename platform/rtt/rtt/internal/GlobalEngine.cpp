#include "rtt/internal/GlobalEngine.hpp"

#include "rtt/Activity.hpp"
#include "rtt/os/threads.hpp"

namespace RTT {
namespace internal {

ExecutionEngine* GlobalEngine::Instance() {
  // Never destroyed: sends may still arrive while static objects are destroyed at exit.
  static ExecutionEngine* engine = [] {
    auto* e = new ExecutionEngine(nullptr);
    auto* activity = new Activity(ORO_SCHED_OTHER, 0, 0.0, 0, e, "GlobalEngine");
    activity->start();
    return e;
  }();
  return engine;
}

ExecutionEngine* GlobalEngineInstance() { return GlobalEngine::Instance(); }

}  // namespace internal
}  // namespace RTT
