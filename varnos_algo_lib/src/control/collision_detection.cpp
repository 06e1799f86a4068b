/*
 * Turns planned motion and drive torques into collision flags per joint. CheckCollision runs the
 * queued commands and then three steps whose order matters: ModelBasedTrqPrediction fills the work
 * point m_groupPoint and the predicted torques, TrqErrFilter subtracts those from the measured
 * torques and band-passes the error, and SetTrqErrRange derives the bounds from the joint speeds
 * left in m_groupPoint. Filters and counters carry state from one check to the next; Reset calls
 * init on the filters and zeroes the counters.
 */
#include "control/collision_detection.h"

#include <cmath>

#include "model/robot_model.h"
#include "planning/trajectory_new.h"

namespace Control {

namespace {

constexpr double kUrLow = 0.06;                    // x 1/dt [rad/s]
constexpr double kUrHigh = 0.2;
// Division by dt keeps the band at a fixed share of the sampling rate, here 0.06 and 0.4 of it: at
// dt = 0.001 s the corners are 60 and 400 Hz, below the half rate of 500 Hz. The UR pair has no 2
// pi factor and gives about 9.5 and 31.8 Hz at that dt.
constexpr double kLow = 0.37699111843077515;       // 2 pi 0.06, x 1/dt
constexpr double kHigh = 2.5132741228718345;       // 2 pi 0.4, x 1/dt

double ClampLevel(double v, double lo, double hi) { return v > hi ? hi : (v < lo ? lo : v); }

void SizeCoefs(Model::TrqComponent& c, unsigned n, double value) {
  for (KDL::JntArray* a : {&c.gravity, &c.coriolis, &c.inertial, &c.viscous, &c.coulomb, &c.offset}) {
    a->resize(n);
    a->data.setConstant(value);
  }
}

}  // namespace

CollisionDetection::CollisionDetection(Model::MechUnitModel* model, double dt,
                                       std::vector<SupValue>& values,
                                       std::vector<unsigned int> joint_counts, unsigned int unit_index)
    : m_model(model),
      m_unitIndex(unit_index),
      m_dt(dt),
      m_jointNum(static_cast<int32_t>(model->GetJointNum())),
      m_trqPrediction(new Model::TrqPrediction(model)),
      m_groupPoint(joint_counts) {
  const unsigned n = static_cast<unsigned>(m_jointNum);
  const std::vector<Model::JointModel>& joints = model->GetMechUnitJoints();
  m_ratedTrq.assign(n, 0.0);
  m_direction.assign(n, 1.0);
  // A joint missing from the model's list keeps a rated torque of 0, so its measured torque is
  // computed as 0.
  for (unsigned i = 0; i < n && i < joints.size(); ++i) {
    m_ratedTrq[i] = joints[i].effort.out_rated_torque;
    m_direction[i] = joints[i].effort.direction < 0 ? -1.0 : 1.0;
  }
  m_flags.assign(n, false);
  m_measuredTrq.assign(n, 0.0);
  // These ones fill only the copy that GetTrqCoefs returns; the predictor's own coefficients are
  // first written by SetTrqCoefs.
  SizeCoefs(m_trqCoefs, n, 1.0);
  m_predictedTrq.assign(n, 0.0);
  m_trqErr.assign(n, 0.0);
  m_filteredErr.assign(n, 0.0);
  m_supValues.assign(n, SupValue{});
  // Joints without an entry keep zero bounds, so while they move any nonzero filtered error counts
  // as out of bound.
  for (unsigned i = 0; i < n && i < values.size(); ++i) m_supValues[i] = values[i];
  m_errRange.assign(n, 0.0);
  for (unsigned i = 0; i < n; ++i) m_errRange[i] = m_supValues[i].path_max;
  m_counters.assign(n, 0);
  // The corners have to be set before the loop below, which hands them to each filter's
  // constructor.
  if (model->m_mech_unit_type == Model::MECH_UNIT_UR) {
    m_lowCorner = kUrLow / dt;
    m_highCorner = kUrHigh / dt;
  } else {
    m_lowCorner = kLow / dt;
    m_highCorner = kHigh / dt;
  }
  m_sampleFreq = kTwoPi / dt;
  for (unsigned i = 0; i < n; ++i) {
#ifdef VARNOS_SIX_AXIS
    m_filters.emplace_back(new Filter(BPF, m_filterTaps, m_sampleFreq, m_lowCorner, m_highCorner, true));
#else
    m_filters.emplace_back(new Filter(BPF, m_filterTaps, m_sampleFreq, m_lowCorner, m_highCorner));
#endif
  }
}

CollisionDetection::~CollisionDetection() = default;

int CollisionDetection::LineNumber(const Planning::PathSegmentNew& segment) {
  // A segment without its trajectory counts as a motion of no program line.
  return segment.m_trajectory ? segment.m_trajectory->GetLineNum() : -1;
}

bool CollisionDetection::CheckCollision(DetectionEnable enable, SupLevel level,
                                        Planning::PathSegmentNew& segment,
                                        const Planning::TrajectoryPointAcc& state,
                                        const std::vector<double>& velocities,
                                        const std::vector<double>& torques, bool skip) {
  // Commands run ahead of the early returns, so posted changes take effect even in a skipped or
  // disabled check.
  m_commands.Apply(*this);
  m_resultFlag = false;
  if (skip) return false;
  const int line = LineNumber(segment);
  if (line < 0 && !enable.jog_enable) return false;
  if (line >= 0 && !enable.path_enable) return false;
  const unsigned n = static_cast<unsigned>(m_jointNum);
  if (velocities.size() < n || torques.size() < n) return false;
  // A failed prediction ends the check here, before the filters take a sample or a counter moves.
  if (ModelBasedTrqPrediction(segment, state) != 0) return false;
  TrqErrFilter(torques);
  SetTrqErrRange(segment, level);
  for (unsigned i = 0; i < n; ++i) {
    // The negated comparison also passes over a NaN speed. A joint at or below the threshold keeps
    // its counter and flag as they were.
    if (!(std::fabs(velocities[i]) > m_velThreshold)) continue;
    if (std::fabs(m_filteredErr[i]) > m_errRange[i]) {
      m_counters[i] += 1;
      // With a limit of 5, four checks out of bound give counts 1 to 4 and no flag; the fifth sets
      // the flag and restarts the count. If the excess lasts, the sixth check counts 1 and clears
      // the flag again, so it rises once in five checks.
      if (m_counters[i] >= m_countLimit) {
        m_flags[i] = true;
        m_counters[i] = 0;
      } else {
        m_flags[i] = false;
      }
    } else {
      m_counters[i] = 0;
      m_flags[i] = m_countLimit <= 0;
    }
  }
  for (unsigned i = 0; i < n; ++i) m_resultFlag = m_resultFlag || m_flags[i];
  return m_resultFlag;
}

// On -1 the predicted torques keep their previous values. On success m_groupPoint also holds the
// speeds that SetTrqErrRange reads.
int CollisionDetection::ModelBasedTrqPrediction(Planning::PathSegmentNew& segment,
                                                const Planning::TrajectoryPointAcc& state) {
  if (segment.GetInterpPoint(state.s, m_groupPoint) != Planning::PathSegmentNew::kOk) return -1;
  if (m_unitIndex >= m_groupPoint.mu_points.size()) return -1;
  // Interpolation between samples carries no payload: take the trajectory's payload from its
  // samples, not whatever an earlier copy left in the work point.
  const Planning::MgPathPoint& sample = segment.m_data.front();
  if (m_unitIndex < sample.mu_points.size()) {
    m_groupPoint.mu_points[m_unitIndex].load = sample.mu_points[m_unitIndex].load;
  }
  m_trqPrediction->TrqPredictionByPlanState(m_groupPoint.mu_points[m_unitIndex], state);
  const KDL::JntArray& total = m_trqPrediction->m_result.total;
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum) && i < total.rows(); ++i) {
    m_predictedTrq[i] = total(i);
  }
  return 0;
}

void CollisionDetection::TrqErrFilter(const std::vector<double>& torques) {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum); ++i) {
    // Converts drive units to signed joint torque: a reading of 500 at a rated torque of 2 N m and
    // direction -1 gives 500 * 2 / 1000 * -1 = -1 N m.
    m_measuredTrq[i] = torques[i] * m_ratedTrq[i] / 1000.0 * m_direction[i];
    m_trqErr[i] = m_measuredTrq[i] - m_predictedTrq[i];
    // Each call feeds one sample to the filter, so this method must run once per check or the
    // filter's time base is wrong.
    m_filteredErr[i] = m_filters[i]->do_sample(m_trqErr[i]);
  }
}

// The bound is interpolated by speed share and scaled by the clamped level. With path_min 10,
// path_max 30, half of full speed and level 2 it is 2 * (10 + 0.5 * 20) = 40. The share has a
// floor of 0.1, so at level 1 a joint at rest gets 12, not 10.
void CollisionDetection::SetTrqErrRange(Planning::PathSegmentNew& segment, SupLevel level) {
  const bool jog = LineNumber(segment) < 0;
  double scale;
  if (jog) {
    m_jogLevel = ClampLevel(level.jog_level, m_jogLevelMin, m_jogLevelMax);
    scale = m_jogLevel;
  } else {
    m_pathLevel = ClampLevel(level.path_level, m_pathLevelMin, m_pathLevelMax);
    scale = m_pathLevel;
  }
  const double sd = m_groupPoint.sd_traj;
  const Planning::MuPathPoint* unit =
      m_unitIndex < m_groupPoint.mu_points.size() ? &m_groupPoint.mu_points[m_unitIndex] : nullptr;
  const std::vector<Model::JointModel>& joints = m_model->GetMechUnitJoints();
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum); ++i) {
    double r = kMinSpeedShare;
    // The test on vel_max prevents a division by zero; a joint without a limit or a planned speed
    // keeps the lowest share.
    if (unit != nullptr && i < unit->qds.rows() && i < joints.size() && joints[i].limits.vel_max > 0.0) {
      r = std::fabs(sd * unit->qds(i)) / joints[i].limits.vel_max;
      r = r < kMinSpeedShare ? kMinSpeedShare : (r > 1.0 ? 1.0 : r);
    }
    const SupValue& v = m_supValues[i];
    m_errRange[i] = jog ? scale * (v.jog_min + r * (v.jog_max - v.jog_min))
                        : scale * (v.path_min + r * (v.path_max - v.path_min));
  }
}

// Surplus entries are ignored and joints without one keep their values. The bounds in use follow
// at the next SetTrqErrRange.
int CollisionDetection::SetSupValue(std::vector<SupValue>& values) {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum) && i < values.size(); ++i) m_supValues[i] = values[i];
  return 0;
}

int CollisionDetection::GetSupValue(std::vector<SupValue>& values) const {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum) && i < values.size(); ++i) values[i] = m_supValues[i];
  return 0;
}

void CollisionDetection::SetFilterParams(double low, double high) {
  m_lowCorner = kTwoPi * low;
  m_highCorner = kTwoPi * high;
  for (auto& f : m_filters) {
#ifdef VARNOS_SIX_AXIS
    f->SetCollisionBPFParams(m_lowCorner, m_highCorner);
#else
    f->SetBPFParams(m_lowCorner, m_highCorner);
#endif
  }
}

void CollisionDetection::GetFilterParams(double* low, double* high) const {
  if (low != nullptr) *low = m_lowCorner / kTwoPi;
  if (high != nullptr) *high = m_highCorner / kTwoPi;
}

int CollisionDetection::SetTrqCoefs(Model::TrqComponent& coefs) {
  const unsigned n = static_cast<unsigned>(m_jointNum);
  for (const KDL::JntArray* a : {&coefs.gravity, &coefs.coriolis, &coefs.inertial, &coefs.viscous,
                                 &coefs.coulomb, &coefs.offset}) {
    if (a->rows() != n) return -1;  // every array, not only the first: no partial copy
  }
  // Both copies have to change together: the predictor works with its own, and GetTrqCoefs reports
  // the one kept here.
  m_trqCoefs = coefs;
  m_trqPrediction->m_coefs = coefs;
  return 0;
}

int CollisionDetection::GetTrqCoefs(Model::TrqComponent& coefs) const {
  if (coefs.gravity.rows() != static_cast<unsigned>(m_jointNum)) return -1;
  coefs = m_trqCoefs;
  return 0;
}

// The caller sizes every vector to the joint count beforehand; one wrong size refuses the whole
// request before anything is written.
int CollisionDetection::OutputTestData(CollisionTestData& d) const {
  const size_t n = static_cast<size_t>(m_jointNum);
  if (d.measured_trq.size() != n || d.predicted_trq.size() != n || d.trq_err.size() != n ||
      d.filtered_err.size() != n || d.err_upper.size() != n || d.err_lower.size() != n ||
      d.collision_flags.size() != n) {
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    d.measured_trq[i] = m_measuredTrq[i];
    d.predicted_trq[i] = m_predictedTrq[i];
    d.trq_err[i] = m_trqErr[i];
    d.filtered_err[i] = m_filteredErr[i];
    d.err_upper[i] = m_errRange[i];
    d.err_lower[i] = -m_errRange[i];
    d.collision_flags[i] = m_flags[i];
  }
  return 0;
}

// The supervision values themselves survive. The unscaled path_max serves as bound until the next
// check derives a new one from the level it is given.
void CollisionDetection::ResetSupValue() {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum); ++i) m_errRange[i] = m_supValues[i].path_max;
  m_jogLevel = m_jogLevelMax;
  m_pathLevel = m_pathLevelMax;
}

// The corner frequencies stay as set; only the errors and the filters' running state are
// restarted.
void CollisionDetection::ResetFilterParams() {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum); ++i) {
    m_trqErr[i] = 0.0;
    m_filteredErr[i] = 0.0;
    m_filters[i]->init();
  }
}

// Clearing the counters keeps an excess counted in an earlier motion from adding to the next one.
void CollisionDetection::ResetCheckState() {
  for (unsigned i = 0; i < static_cast<unsigned>(m_jointNum); ++i) {
    m_flags[i] = false;
    m_counters[i] = 0;
  }
  m_resultFlag = false;
}

// Posted commands are not run here; they wait for the next check.
int CollisionDetection::Reset() {
  ResetSupValue();
  ResetFilterParams();
  ResetCheckState();
  return 0;
}

}  // namespace Control
