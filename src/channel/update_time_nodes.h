#pragma once

// Timing records of the real-time cycles [ns of RTT::os::TimeService::getNSecs], kept in
// rings of 100 by their components and printed together by the look-ahead when the planner
// has lost sampled points. Each component publishes its ring as an attribute.

#include <cstdint>

#include <boost/circular_buffer.hpp>

// One hardware cycle ("hardware_update_time" of "HardwareComponent"): the start, then t1
// to t13 in the order the cycle takes them.
struct hw_update_time_nodes {
  int64_t start = 0;
  int64_t t[13] = {};
};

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

typedef boost::circular_buffer<hw_update_time_nodes> HwUpdateTimeRing;
typedef boost::circular_buffer<mp_update_time_nodes> MpUpdateTimeRing;
typedef boost::circular_buffer<pl_update_time_nodes> PlUpdateTimeRing;
