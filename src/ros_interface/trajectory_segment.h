#pragma once

// Streamed joint-trajectory points and the time polynomials between two of them.
//
// A TrajectoryPoint is made from what a ROS-Industrial client sends (a duration-based
// trajectory point or a time-based full point) or from measured joints. A
// TrajectorySegment joins two points with one polynomial per joint (quintic towards a
// time-based point, cubic towards a duration-based one, a hold otherwise); the
// interpolator samples it every cycle. Units: the robot model's joint units (rad, m) and
// seconds.

#include <array>
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/jntarray.hpp>

#include "simple_message/standard_records.h"

namespace Model {
class MechUnitModel;
}  // namespace Model

// One joint-trajectory point (plain value; copying allocates nothing).
struct TrajectoryPoint {
  static constexpr int kMaxJoints = 10;
  enum PointType : int32_t {
    kMeasured = 0,       // default, or made from measured positions
    kDurationBased = 1,  // from a trajectory point: `duration` from the previous point
    kTimeBased = 2,      // from a full trajectory point: `time` from the trajectory start
  };
  typedef std::array<double, kMaxJoints> Values;

  TrajectoryPoint();
  // Measured positions: slot i = q(i) for i below both q's length and 10.
  explicit TrajectoryPoint(const KDL::JntArray& q);
  // A client's point: its velocity (a fraction of full speed) times the upper velocity
  // limit of each joint of `model` gives the joint velocities (0 beyond the model's
  // joints, and all 0 without a model).
  TrajectoryPoint(const industrial::joint_traj_pt::JointTrajPt& point, Model::MechUnitModel* model);
  explicit TrajectoryPoint(const industrial::joint_traj_pt_full::JointTrajPtFull& point);

  int32_t point_type;
  int32_t sequence;
  double duration;  // [s]
  double time;      // [s]
  Values positions;
  Values velocities;
  Values accelerations;
};

// The polynomial of each of the joints 0..5 from `start_point` to `end_point`. Slots 6..9
// of the points are carried but not sampled.
class TrajectorySegment {
 public:
  static constexpr int kJoints = 6;
  struct Coefficients {
    double c[6];  // c0 + c1 t + ... + c5 t^5
  };
  // Segments shorter than this hold the start position.
  static constexpr double kMinDuration = 0.00001;  // [s]
  // The longest a segment may last: the interpolator counts a segment's cycles up to 10^6
  // of its shortest period, and a segment it cannot count would never end (a client's
  // absurd duration would hold the stream for ever).
  static constexpr double kMaxDuration = 2000.0;  // [s]
  // A joint at most this fast counts as at rest.
  static constexpr double kRestVelocity = 0.00001;
  // Rounding allowed beyond a segment's ends in StaysBetweenEnds [rad or m].
  static constexpr double kPosEps = 1e-12;

  TrajectorySegment(const TrajectoryPoint& start, const TrajectoryPoint& end, Model::MechUnitModel* model);
  virtual ~TrajectorySegment() = default;

  // Makes this segment the one from `start` to `end` (used to recycle segments).
  void Assign(const TrajectoryPoint& start, const TrajectoryPoint& end, Model::MechUnitModel* model);
  // Makes this segment the way the robot takes along the client's segment `client`: from
  // `start` (the state the robot is in there) to `client`'s end point in `client`'s time,
  // each joint between its two ends. The velocities and accelerations the client gave the
  // end point shape the way only where `next` (the segment that follows; null when none
  // is known) carries the joint on the same way, and only as far as neither this way nor
  // the next one passes a point (a speed of a duration-based point is taken along the
  // way); without `next` the way ends at rest on the end point. A joint whose polynomial
  // would still pass one of its ends follows the cubic of the same end velocities.
  // Allocates nothing.
  void AssignWithin(const TrajectoryPoint& start, const TrajectorySegment& client, const TrajectorySegment* next);
  void computeCoefs(unsigned joint);
  void computeAllCoefs();
  // Whether joint `joint`'s polynomial stays between its start and end positions over the
  // whole segment (tested on its Bernstein coefficients, which bound it).
  bool StaysBetweenEnds(unsigned joint) const;
  // out[0] = 1, out[k] = out[k-1] * x for k = 1..n.
  static void generatePowers(int n, const double& x, double* out);
  // Entries 0..5 of each vector (sized by the caller to at least six) at time t [s] from
  // the segment's start; the start point at t <= 0, the end point at t >= duration. A
  // segment shorter than kMinDuration holds the start point at every t.
  void Sample(double t, std::vector<double>& pos, std::vector<double>& vel, std::vector<double>& acc) const;
  template <class Array>
  void SampleInto(double t, Array& pos, Array& vel, Array& acc) const;
  // Whether every joint 0..5 ends at rest.
  bool StopAtEndPoint() const;

  std::vector<Coefficients> coefficients;  // one per joint 0..5
  Model::MechUnitModel* model;              // carried, not used
  double duration;                          // T [s]
  TrajectoryPoint start_point;
  TrajectoryPoint end_point;
  // The segment manager's clear epoch it was made in (TrajectorySegmentManager::RequestClear).
  unsigned epoch = 0;
};

template <class Array>
void TrajectorySegment::SampleInto(double t, Array& pos, Array& vel, Array& acc) const {
  if (t <= 0.0 || t >= duration || duration < kMinDuration) {
    const TrajectoryPoint& p = t <= 0.0 || duration < kMinDuration ? start_point : end_point;
    for (int k = 0; k < kJoints; ++k) {
      pos[k] = p.positions[k];
      vel[k] = p.velocities[k];
      acc[k] = p.accelerations[k];
    }
    return;
  }
  double tp[6];
  generatePowers(5, t, tp);
  for (int k = 0; k < kJoints; ++k) {
    const double* c = coefficients[static_cast<std::size_t>(k)].c;
    pos[k] = c[0] + c[1] * tp[1] + c[2] * tp[2] + c[3] * tp[3] + c[4] * tp[4] + c[5] * tp[5];
    vel[k] = c[1] + 2.0 * c[2] * tp[1] + 3.0 * c[3] * tp[2] + 4.0 * c[4] * tp[3] + 5.0 * c[5] * tp[4];
    acc[k] = 2.0 * c[2] + 6.0 * c[3] * tp[1] + 12.0 * c[4] * tp[2] + 20.0 * c[5] * tp[3];
  }
}

// Segments made once and used again, so that a cycle that makes a segment does not
// allocate. A segment is free again once the pool holds the only reference to it (the
// interpolator and the ports have let it go). Acquire is for one thread (the segment
// manager's cycle).
class TrajectorySegmentPool {
 public:
  explicit TrajectorySegmentPool(std::size_t size);
  // A segment from `start` to `end`; a new one (allocated, counted) when every pooled one
  // is still in use.
  boost::shared_ptr<TrajectorySegment> Acquire(const TrajectoryPoint& start, const TrajectoryPoint& end,
                                               Model::MechUnitModel* model);
  std::size_t ExtraAllocations() const { return m_extra; }

 private:
  std::vector<boost::shared_ptr<TrajectorySegment>> m_segments;
  std::size_t m_next = 0;
  std::size_t m_extra = 0;
};
