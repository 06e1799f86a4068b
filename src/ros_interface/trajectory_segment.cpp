/*
 * Turns pairs of trajectory points into one polynomial per joint. The type a point gets in its
 * constructor later decides how Assign finds the duration and whether computeCoefs fits a quintic
 * or a cubic. AssignWithin rebuilds a client's segment from another start and limits the
 * velocities so that the joints do not leave the span between their ends. The pool hands its
 * preallocated segments out again once their other owners have dropped them.
 */
#include "ros_interface/trajectory_segment.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "model/robot_model.h"

// The other constructors delegate here, so whatever they leave unset is zero and the type stays
// kMeasured. As a segment's end, such a point gives duration 0.
TrajectoryPoint::TrajectoryPoint() : point_type(kMeasured), sequence(0), duration(0.0), time(0.0) {
  positions.fill(0.0);
  velocities.fill(0.0);
  accelerations.fill(0.0);
}

// Joints beyond the array's rows stay at 0, and rows beyond kMaxJoints are ignored.
TrajectoryPoint::TrajectoryPoint(const KDL::JntArray& q) : TrajectoryPoint() {
  for (unsigned i = 0; i < q.rows() && i < static_cast<unsigned>(kMaxJoints); ++i) positions[i] = q(i);
}

// The message has one velocity for all joints, used as a fraction of each joint's limit: 0.5 with
// a limit of 3.0 gives 1.5. It carries no direction per joint; AssignWithin takes that from the
// travel. Without a model, or past its joints, the velocity stays 0.
TrajectoryPoint::TrajectoryPoint(const industrial::joint_traj_pt::JointTrajPt& point, Model::MechUnitModel* model)
    : TrajectoryPoint() {
  point_type = kDurationBased;
  sequence = point.getSequence();
  duration = point.getDuration();
  const unsigned joints = model != nullptr ? model->GetJointNum() : 0;
  for (int i = 0; i < kMaxJoints; ++i) {
    positions[static_cast<std::size_t>(i)] = point.getJointPosition().getJoint(i);
    if (static_cast<unsigned>(i) < joints && static_cast<unsigned>(i) < model->m_upper_limits.qdot.rows()) {
      velocities[static_cast<std::size_t>(i)] = point.getVelocity() * model->m_upper_limits.qdot(static_cast<unsigned>(i));
    }
  }
}

// The time counts on the same scale as the other points of the stream, since Assign subtracts the
// start's time from it: 1.5 after 1.2 gives a segment of 0.3.
TrajectoryPoint::TrajectoryPoint(const industrial::joint_traj_pt_full::JointTrajPtFull& point) : TrajectoryPoint() {
  point_type = kTimeBased;
  sequence = point.getSequence();
  time = point.getTime();
  for (int i = 0; i < kMaxJoints; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    positions[s] = point.getPositions().getJoint(i);
    velocities[s] = point.getVelocities().getJoint(i);
    accelerations[s] = point.getAccelerations().getJoint(i);
  }
}

namespace {

// Cubic c0 + c1 t + c2 t^2 + c3 t^3 meeting positions qs, qe and velocities vs, ve at t = 0
// and t = T (T = Tp[1], Tp its powers).
void Cubic(double qs, double vs, double qe, double ve, const double* Tp, double* c) {
  // Needs T above zero, which callers ensure through kMinDuration. From 0 to 1 at rest with T = 2,
  // c2 is 0.75 and c3 is -0.25, so at t = 2 the sum is 3 - 2 = 1. The two upper terms are cleared
  // because the array may still hold a quintic.
  c[0] = qs;
  c[1] = vs;
  c[2] = 3.0 * (qe - qs) / Tp[2] - (2.0 * vs + ve) / Tp[1];
  c[3] = 2.0 * (qs - qe) / Tp[3] + (vs + ve) / Tp[2];
  c[4] = 0.0;
  c[5] = 0.0;
}

// Binomial coefficients C(i, j) up to i = 5.
constexpr double kBinomial[6][6] = {{1, 0, 0, 0, 0, 0},  {1, 1, 0, 0, 0, 0},   {1, 2, 1, 0, 0, 0},
                                    {1, 3, 3, 1, 0, 0},  {1, 4, 6, 4, 1, 0},   {1, 5, 10, 10, 5, 1}};

}  // namespace

TrajectorySegment::TrajectorySegment(const TrajectoryPoint& start, const TrajectoryPoint& end,
                                     Model::MechUnitModel* unit_model)
    : coefficients(kJoints), model(unit_model), duration(0.0) {
  Assign(start, end, unit_model);
}

void TrajectorySegment::Assign(const TrajectoryPoint& start, const TrajectoryPoint& end,
                               Model::MechUnitModel* unit_model) {
  start_point = start;
  end_point = end;
  model = unit_model;
  switch (end.point_type) {
    case TrajectoryPoint::kTimeBased:
      duration = end.time - start.time;
      break;
    case TrajectoryPoint::kDurationBased:
      duration = end.duration;
      break;
    default:
      duration = 0.0;
  }
  // Negative or not a number: the segment holds the start position.
  if (!(duration >= 0.0)) duration = 0.0;
  for (Coefficients& c : coefficients) {
    for (double& v : c.c) v = 0.0;
  }
  computeAllCoefs();
}

// Writes n + 1 values, so the array must have room for out[n].
void TrajectorySegment::generatePowers(int n, const double& x, double* out) {
  out[0] = 1.0;
  for (int k = 1; k <= n; ++k) out[k] = out[k - 1] * x;
}

void TrajectorySegment::computeCoefs(unsigned joint) {
  if (joint >= static_cast<unsigned>(kJoints)) return;
  double* c = coefficients[joint].c;
  const double qs = start_point.positions[joint], vs = start_point.velocities[joint];
  const double as = start_point.accelerations[joint];
  const double qe = end_point.positions[joint], ve = end_point.velocities[joint];
  const double ae = end_point.accelerations[joint];
  const double T = duration;
  // A segment this short holds the start position, which also keeps the divisions by powers of T
  // below away from zero.
  if (T < kMinDuration) {
    c[0] = qs;
    for (int k = 1; k < 6; ++k) c[k] = 0.0;
    return;
  }
  double Tp[6];
  generatePowers(5, T, Tp);
  if (end_point.point_type == TrajectoryPoint::kTimeBased) {
    // The quintic also meets the accelerations at both ends; c2 is half of the start's because the
    // second derivative at 0 is 2 c2. From 0 to 1 at rest with T = 1, c3, c4 and c5 are 10, -15
    // and 6, which add up to 1.
    c[0] = qs;
    c[1] = vs;
    c[2] = as / 2.0;
    c[3] = (20.0 * (qe - qs) - (8.0 * ve + 12.0 * vs) * T - (3.0 * as - ae) * Tp[2]) / (2.0 * Tp[3]);
    c[4] = (30.0 * (qs - qe) + (14.0 * ve + 16.0 * vs) * T + (3.0 * as - 2.0 * ae) * Tp[2]) / (2.0 * Tp[4]);
    c[5] = (12.0 * (qe - qs) - 6.0 * (ve + vs) * T - (as - ae) * Tp[2]) / (2.0 * Tp[5]);
  } else if (end_point.point_type == TrajectoryPoint::kDurationBased) {
    Cubic(qs, vs, qe, ve, Tp, c);
  }
}

// A sufficient test only: false can also come back for a curve that stays inside, and the caller
// then merely falls back to the cubic.
bool TrajectorySegment::StaysBetweenEnds(unsigned joint) const {
  if (joint >= static_cast<unsigned>(kJoints) || duration < kMinDuration) return true;
  const double qs = start_point.positions[joint], qe = end_point.positions[joint];
  const double lo = std::min(qs, qe) - kPosEps, hi = std::max(qs, qe) + kPosEps;
  // The polynomial on [0, T] lies within the range of its Bernstein coefficients of
  // degree 5: b_i = sum over j <= i of C(i, j) / C(5, j) c_j T^j.
  const double* c = coefficients[joint].c;
  // For the cubic from 0 to 1 at rest with T = 1, scaled is 0, 0, 0.3, -0.2, 0, 0 and the b values
  // are 0, 0, 0.3, 0.7, 1, 1, all within the ends.
  double scaled[6];
  double Tj = 1.0;
  for (int j = 0; j < 6; ++j) {
    scaled[j] = c[j] * Tj / kBinomial[5][j];
    Tj *= duration;
  }
  for (int i = 0; i < 6; ++i) {
    double b = 0.0;
    for (int j = 0; j <= i; ++j) b += kBinomial[i][j] * scaled[j];
    // Written negated so that a value that is not a number fails the test too.
    if (!(b >= lo && b <= hi)) return false;
  }
  return true;
}

// Keeps the client's end position and duration but starts from the given point. Without a next
// segment, or when either duration is too short, each joint is planned to come to rest at the end.
void TrajectorySegment::AssignWithin(const TrajectoryPoint& start, const TrajectorySegment& client,
                                     const TrajectorySegment* next) {
  start_point = start;
  end_point = client.end_point;
  model = client.model;
  duration = client.duration;
  const bool carried_on = next != nullptr && duration >= kMinDuration && next->duration >= kMinDuration;
  for (int k = 0; k < kJoints; ++k) {
    const double d = end_point.positions[k] - start_point.positions[k];
    double v = 0.0, a = 0.0;
    if (carried_on) {
      const double d_next = next->end_point.positions[k] - end_point.positions[k];
      const double given = end_point.point_type == TrajectoryPoint::kDurationBased
                               ? std::copysign(end_point.velocities[k], d)
                               : end_point.velocities[k];
      // A joint passes through its end with speed only if it goes on in the same direction; on a
      // reversal or a standstill it stops there. With d = 1 and d_next = 0.5, both over 1 s, the
      // bound is 1.5, so a given 2.0 becomes 1.5.
      if (d * d_next > 0.0 && given * d > 0.0) {
        // At most three times either way's mean speed: a cubic whose end velocities are so
        // bounded stays between its ends.
        const double bound = 3.0 * std::min(std::fabs(d) / duration, std::fabs(d_next) / next->duration);
        v = std::copysign(std::min(std::fabs(given), bound), d);
        a = end_point.accelerations[k];
      }
    }
    end_point.velocities[k] = v;
    end_point.accelerations[k] = a;
  }
  for (Coefficients& c : coefficients) {
    for (double& v : c.c) v = 0.0;
  }
  double Tp[6];
  generatePowers(5, duration, Tp);
  for (int k = 0; k < kJoints; ++k) {
    const unsigned joint = static_cast<unsigned>(k);
    // Must follow the loop above, as the fit reads the end velocities and accelerations limited
    // there.
    computeCoefs(joint);
    if (StaysBetweenEnds(joint)) continue;
    // The accelerations carried it past an end: the cubic, from a start velocity within
    // the same bound (it is already, unless the robot came into the way faster).
    const double qs = start_point.positions[k], qe = end_point.positions[k];
    // Division by the duration is sound here, because StaysBetweenEnds returns true for segments
    // below kMinDuration and the loop has moved on.
    const double bound = 3.0 * std::fabs(qe - qs) / duration;
    const double along = std::copysign(1.0, qe - qs) * start_point.velocities[k];
    // A start velocity away from the end becomes 0 and one too fast is cut: from 0 to 1 in 2 s the
    // bound is 1.5, so 4 becomes 1.5.
    const double vs = qe == qs ? 0.0 : std::copysign(std::min(std::max(along, 0.0), bound), qe - qs);
    Cubic(qs, vs, qe, end_point.velocities[k], Tp, coefficients[joint].c);
    end_point.accelerations[k] = 0.0;
  }
}

void TrajectorySegment::computeAllCoefs() {
  for (unsigned j = 0; j < static_cast<unsigned>(kJoints); ++j) computeCoefs(j);
}

void TrajectorySegment::Sample(double t, std::vector<double>& pos, std::vector<double>& vel,
                               std::vector<double>& acc) const {
  SampleInto(t, pos, vel, acc);
}

// Looks at the planned end velocities alone, in either direction, so one joint still moving is
// enough for false.
bool TrajectorySegment::StopAtEndPoint() const {
  for (int k = 0; k < kJoints; ++k) {
    if (std::fabs(end_point.velocities[static_cast<std::size_t>(k)]) > kRestVelocity) return false;
  }
  return true;
}

TrajectorySegmentPool::TrajectorySegmentPool(std::size_t size) {
  const TrajectoryPoint zero;
  m_segments.reserve(size);
  // The pool's own pointer is the one reference that remains when a segment is free; Acquire
  // relies on that count.
  for (std::size_t i = 0; i < size; ++i) m_segments.emplace_back(new TrajectorySegment(zero, zero, nullptr));
}

// The search starts after the segment looked at last: with three segments and m_next at 2 it tries
// 2, 0, 1. Calls must not overlap, since nothing here locks the step between the count check and
// the reuse.
boost::shared_ptr<TrajectorySegment> TrajectorySegmentPool::Acquire(const TrajectoryPoint& start,
                                                                    const TrajectoryPoint& end,
                                                                    Model::MechUnitModel* model) {
  for (std::size_t k = 0; k < m_segments.size(); ++k) {
    boost::shared_ptr<TrajectorySegment>& s = m_segments[m_next];
    m_next = (m_next + 1) % m_segments.size();
    if (s.use_count() == 1) {
      // The last other owner let it go: its reads happened before this reuse.
      std::atomic_thread_fence(std::memory_order_acquire);
      s->Assign(start, end, model);
      return s;
    }
  }
  // With every segment in use, a new one is allocated and counted. It does not join the pool and
  // is freed with its last owner.
  ++m_extra;
  return boost::shared_ptr<TrajectorySegment>(new TrajectorySegment(start, end, model));
}
