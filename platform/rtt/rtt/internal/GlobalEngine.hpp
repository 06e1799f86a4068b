#pragma once

#include "rtt/ExecutionEngine.hpp"

namespace RTT {
namespace internal {

// The process-wide engine that runs sent ClientThread operations, one at a time in the
// order sent, on a non-real-time thread of its own ("GlobalEngine"). Created on first
// use and kept until the process ends.
class GlobalEngine {
 public:
  static ExecutionEngine* Instance();
  static void Release() {}
};

}  // namespace internal
}  // namespace RTT
