#pragma once

// Scheduler classes and priorities as the controller's target numbers them: class 0 is the
// real-time class, class 1 the ordinary time-shared one (on Linux: SCHED_FIFO, SCHED_OTHER).
#define ORO_SCHED_RT 0
#define ORO_SCHED_OTHER 1

namespace RTT {
namespace os {

const int HighestPriority = 99;
const int LowestPriority = 1;
const int IncreasePriority = 1;

}  // namespace os
}  // namespace RTT
