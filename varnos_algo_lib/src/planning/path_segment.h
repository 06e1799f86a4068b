#pragma once

// The sampled points of one trajectory, in non-decreasing path length, with the values
// per segment that the online trajectory generator keeps up to date. The motion planner
// owns a queue of segments (SegmentQueue), one per queued trajectory; used only in its
// cycle. Points are kept in a RecyclingDeque, so that a steady flow of points through a
// segment allocates nothing.

#include <boost/shared_ptr.hpp>

#include "planning/path_point.h"
#include "planning/recycling_deque.h"

namespace Planning {

class TrajectoryNew;

class PathSegmentNew {
 public:
  // Result codes of the lookups.
  static constexpr int kOk = 0;
  static constexpr int kFailed = -1;
  // A path length within this of the first or last point counts as inside the segment.
  static constexpr double kRangeEps = 1e-10;
  static constexpr double kDefaultPathDmax = 1e13;

  // An upper bound followed by a lower bound, both open by default.
  struct BoundPair {
    double upper = 1e10;
    double lower = -1e10;
  };

  using PointQueue = RecyclingDeque<MgPathPoint>;
  using Iterator = PointQueue::iterator;

  PathSegmentNew() = default;
  // Keeps the trajectory alive and copies its zero-length flag.
  explicit PathSegmentNew(boost::shared_ptr<TrajectoryNew> trajectory);
  virtual ~PathSegmentNew() = default;

  // Appends a copy at the back; order and flags are the filler's business.
  void AddPoint(const MgPathPoint& point);
  // Drops front points while at least two remain and s > the second point's s; returns
  // the number dropped.
  int PopPointsBefore(double s);
  // Drops every point. The points go back to a pool that keeps their values: they give up
  // their reference to this segment's trajectory first (the segment still holds it), so
  // that the step that takes a point up again never drops the trajectory's last reference.
  void ClearPoints();
  // Full group point at s (copy of an end point at or beyond it). 0, or -1 for an empty
  // segment or s out of range (with a line on standard output for the latter).
  int GetInterpPoint(double s, MgPathPoint& out);
  // As GetInterpPoint, but between points only the bounds and trajectory velocities are
  // interpolated; no message.
  int GetLerpPointConstraints(double s, MgPathPoint& out);
  // sdmax at s, linear between the points around s; the front point's value at or before
  // the front, the back point's at or beyond the back, 0 for an empty segment.
  double GetLerpSdmax(double s);
  // First point with point.s > s (clamped into the segment); end() when s is at the back.
  // -1 for an empty segment or s out of range.
  int GetNextPointIter(double s, Iterator& it);
  // Last point with point.s <= s (clamped). -1 for an empty segment or s out of range.
  int GetPrevPointIter(double s, Iterator& it);
  // Marks the back point as an endpoint; nothing on an empty segment.
  void SetLastPointEnd();

  PointQueue m_data;
  bool m_zero_length = false;
  boost::shared_ptr<TrajectoryNew> m_trajectory;
  double m_vel_ratio = 1.0;  // path velocity at this end -> path velocity at the next start
  double m_path_dmax = kDefaultPathDmax;
  BoundPair m_bound_1;
  BoundPair m_bound_2;
  BoundPair m_ahead_jerk;
  BoundPair m_ahead_djerk;
  BoundPair m_bound_5;
  BoundPair m_bound_6;
  BoundPair m_decel_jerk;
  BoundPair m_decel_djerk;

 private:
  // Before a point goes back to the pool (see ClearPoints).
  void ForgetTrajectory(MgPathPoint& point) const {
    if (point.traj_ptr == m_trajectory) point.traj_ptr.reset();
  }
  // Index of the first point with point.s > key (m_data.size() when none).
  std::size_t UpperBound(double key) const;
  bool InRange(double s) const;
};

}  // namespace Planning
