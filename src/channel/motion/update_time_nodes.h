#pragma once

// Timing records of the planner's and the look-ahead's cycles [ns of
// RTT::os::TimeService::getNSecs], kept in rings of 100 and published as attributes; the
// look-ahead prints them with the hardware's (dev/hardware_records.h) when the planner has
// lost sampled points.

#include <cstdint>

#include <boost/circular_buffer.hpp>

#include "dev/hardware_records.h"  // hw_update_time_nodes, HardwareTimeRing

// One planner cycle ("motion_planner_update_time" of "MotionPlanner"): t1 and t2 around
// the trajectory generator (-1 in a cycle that does not run it), end at the cycle's end;
// start is not written by the cycle.
struct mp_update_time_nodes {
  int64_t start = 0;
  int64_t t1 = 0;
  int64_t t2 = 0;
  int64_t end = 0;
};

// One look-ahead cycle ("path_lookahead_update_time" of "PathLookahead").
struct pl_update_time_nodes {
  int64_t start = 0;
  int64_t end = 0;
};

constexpr std::size_t kUpdateTimeRingSize = 100;

typedef boost::circular_buffer<mp_update_time_nodes> MpUpdateTimeRing;
typedef boost::circular_buffer<pl_update_time_nodes> PlUpdateTimeRing;
