/*
 * Drives the joints through a periodic Fourier-series motion and records measured positions and
 * torques for a parameter identification. InitExcitationTraj plans four phases (approach, ramp-in,
 * excitation over whole periods, ramp-out) and must succeed before GetExcitationTraj, which
 * advances the clock by one cycle per call, evaluates the phase it falls in and files the
 * measurements of an identification run. EmergencyStop picks up at the sequence time that
 * GetExcitationTraj last stored and plans its stop from there. Const methods also write to the
 * shared work vectors m_scratch, so calls on one object must not overlap.
 */
#include "model/dynamic_identification.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace Model {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDirEps = 0.0001;          // [rad] smaller moves have no direction
constexpr double kApproachVel = 1.2928364829587626;   // [rad/s]
constexpr double kApproachAcc = 1.2928364829587626;   // [rad/s^2]
constexpr double kApproachJerk = 12.928364829587625;  // [rad/s^3]
constexpr double kCutoffFactor = 200.0;     // position cut-off = 200 f
// Rows of the record at most: two excitation periods of 240 s at 4 ms, some 10 MB.
constexpr size_t kMaxLogRows = 60000;
// Divides the run clock in a trial run: the same path is followed, but each cycle advances the
// sequence by only a sixth of the cycle time.
constexpr double kTrialScale = 6.0;
constexpr int kStopVelCycles = 5;
constexpr double kStopDoneEps = 0.0001;     // [s]

// Sign of a move, with a dead band: from 0.2 to 0.3 gives 1, from 0.3 to 0.2 gives -1, and from
// 0.2 to 0.20005 gives 0.
int Direction(double from, double to) {
  if (to - from >= kDirEps) return 1;
  if (from - to >= kDirEps) return -1;
  return 0;
}

}  // namespace

DynamicIdentification::DynamicIdentification(MechUnitModel* model, double dt,
                                             const std::vector<double>& excitation,
                                             const std::vector<double>& nominal)
    : m_model(model), m_dt(dt), m_nominal(nominal), m_stop(new Planning::ProfileTStop) {
  if (model != nullptr) {
    m_joint_num = model->GetJointNum();
    m_robot_type = static_cast<int>(model->m_mech_unit_type);
    m_dh = model->GetDhParam();
  }
  const unsigned n = m_joint_num;
#ifdef VARNOS_SIX_AXIS
  // UR arms share the parameter count of the six-axis type here, and a type outside the three
  // named ones ends with a count of 0.
  m_param_count = m_robot_type == MECH_UNIT_SIX_AXIS || m_robot_type == MECH_UNIT_UR
                      ? kDynParamCount
                      : (m_robot_type == MECH_UNIT_HN ? kHnParamCount : 0);
#else
  m_param_count = kDynParamCount;
#endif
  for (std::vector<double>* v : {&m_directions, &m_rated_torques, &m_q0, &m_start_pos,
                                 &m_start_acc, &m_end_pos, &m_end_vel, &m_end_acc, &m_initial,
                                 &m_stop_pos, &m_stop_vel, &m_stop_lookahead, &m_scratch[0],
                                 &m_scratch[1], &m_scratch[2]})
    v->assign(n, 0.0);
  m_approach_dir.assign(n, 0);
  m_stop_dir.assign(n, 0);
  if (model != nullptr && model->GetMechUnitJoints().size() >= n) {
    for (unsigned i = 0; i < n; ++i) {
      m_directions[i] = model->GetMechUnitJoints()[i].effort.direction;
      m_rated_torques[i] = model->GetMechUnitJoints()[i].effort.out_rated_torque;
    }
  }
  // Excitation vector: N, f, a (n x N), b (n x N), q0 (n); anything else leaves the object
  // unable to run (InitExcitationTraj refuses).
  if (excitation.size() >= 2 && std::isfinite(excitation[0]) && excitation[0] >= 1.0 &&
      excitation[0] < 1e6) {
    // The range test comes before this cast because converting a NaN or an oversized double to int
    // is undefined. A fraction is dropped, so 5.7 counts as 5 harmonics.
    m_harmonics = static_cast<int>(excitation[0]);
    m_freq = excitation[1];
    const size_t nn = size_t(n) * m_harmonics;
    // The length must match exactly: 6 joints with 5 harmonics need 2 + 2 * 30 + 6 = 68 values.
    // Frequency and cycle time must be positive because both are used as divisors.
    if (excitation.size() == 2 + 2 * nn + n && m_freq > 0.0 && std::isfinite(m_freq) && dt > 0.0 &&
        n > 0 && model != nullptr) {
      m_period = 1.0 / m_freq;
      // Both coefficient blocks are stored joint by joint: harmonic j of joint i sits at i *
      // m_harmonics + j, the index ComputeFourierSeriesTrajByTime uses.
      m_a.assign(excitation.begin() + 2, excitation.begin() + 2 + nn);
      m_b.assign(excitation.begin() + 2 + nn, excitation.begin() + 2 + 2 * nn);
      m_q0.assign(excitation.begin() + 2 + 2 * nn, excitation.end());
      m_valid = std::all_of(excitation.begin(), excitation.end(),
                            [](double v) { return std::isfinite(v); });
    }
  }
  m_excitation_time = m_period;
  m_pos_cutoff = kCutoffFactor * m_freq;
  if (m_valid && !SizeLog()) {
    std::cout << "DynamicIdentification: an excitation period of " << m_period << " s makes a record longer than "
              << kMaxLogRows << " rows; no identification runs" << std::endl;
    m_valid = false;
  }
}

bool DynamicIdentification::SizeLog() {
  // The record of an identification: two periods, a row per cycle, and a row to spare at
  // each end (the cycles fall where they fall).
  const double rows = std::ceil(2.0 * m_period / m_dt) + 2.0;
  // Written as a negated comparison so that a NaN row count is refused as well. A refusal happens
  // before either record is touched.
  if (!(rows <= double(kMaxLogRows))) return false;
  const size_t n = static_cast<size_t>(rows);
  using Rows = std::vector<std::vector<double>>;
  const std::pair<Rows*, Rows*> logs[] = {{&m_pos_log, &m_pos_spare}, {&m_trq_log, &m_trq_spare}};
  for (const auto& log : logs) {
    // A record of an earlier run gives its rows back; rows are made only where too few are
    // left (a new object, or one whose record was handled and logged).
    Rows& record = *log.first;
    Rows& spare = *log.second;
    spare.reserve(n);
    for (std::vector<double>& row : record) spare.push_back(std::move(row));
    record.clear();
    // Reserving the full length here lets GetExcitationTraj append its rows during the motion
    // without the outer vector reallocating.
    record.reserve(n);
    while (spare.size() < n) spare.emplace_back(m_joint_num, 0.0);
  }
  return true;
}

// Sums the integral of the velocity series a cos(wt) + b sin(wt), so the coefficients are velocity
// amplitudes: with f = 0.1 Hz, a = 0.2 rad/s in the first harmonic gives a swing of 0.2 / 0.628 =
// 0.318 rad. At t = 0 the result is q0 less the sum of b / w, not q0 itself. Each w is a multiple
// of the base frequency, so the motion repeats after m_period. A vector that is too short is left
// unchanged.
void DynamicIdentification::ComputeFourierSeriesTrajByTime(double t, std::vector<double>& q) const {
  if (q.size() < m_joint_num || !m_valid) return;
  for (unsigned i = 0; i < m_joint_num; ++i) {
    double v = m_q0[i];
    for (int j = 0; j < m_harmonics; ++j) {
      const double w = 2.0 * kPi * m_freq * (j + 1);
      v += (m_a[i * m_harmonics + j] * std::sin(w * t) - m_b[i * m_harmonics + j] * std::cos(w * t)) / w;
    }
    q[i] = v;
  }
}

// Plans a ramp from rest that meets the excitation in both position and velocity. The velocity at
// t = 0 is a difference over one cycle, and the fastest joint sets the common ramp time.
void DynamicIdentification::SetStart(std::vector<double>& acc, std::vector<double>& start,
                                     double& ts) const {
  const unsigned n = m_joint_num;
  std::vector<double>& q0 = m_scratch[0];
  std::vector<double>& q1 = m_scratch[1];
  std::vector<double>& v = m_scratch[2];
  ComputeFourierSeriesTrajByTime(0.0, q0);
  ComputeFourierSeriesTrajByTime(m_dt, q1);
  unsigned l = 0;
  for (unsigned i = 0; i < n; ++i) {
    v[i] = (q1[i] - q0[i]) / m_dt;
    if (std::fabs(v[i]) > std::fabs(v[l])) l = i;
  }
  // Rounds up to whole cycles, with at least one, so ts is never zero and the fastest joint stays
  // within m_ramp_acc. At 4 ms, 0.51 rad/s and a limit of 1 rad/s^2, 127.5 cycles become 128, so
  // ts = 0.512 s.
  ts = m_dt * (std::floor(std::fabs(v[l]) / m_ramp_acc / m_dt) + 1.0);
  acc.assign(n, 0.0);
  start.assign(n, 0.0);
  for (unsigned i = 0; i < n; ++i) {
    acc[i] = v[i] / ts;
    // Constant acceleration from rest covers ts * v / 2, so starting that far back brings the
    // joint to q0[i] exactly when it has reached v[i].
    start[i] = q0[i] - ts * v[i] / 2.0;
  }
}

// Mirror of SetStart for the ramp-out. end_pos is where the excitation ends and braking begins,
// not where the joint comes to rest; that point lies a further vel * te / 2 on. Evaluating at one
// period also serves longer runs, because the excitation lasts whole periods and the series
// repeats.
void DynamicIdentification::SetEnd(std::vector<double>& acc, std::vector<double>& end_pos,
                                   std::vector<double>& vel, double& te) const {
  const unsigned n = m_joint_num;
  std::vector<double>& qe = m_scratch[0];
  std::vector<double>& qb = m_scratch[1];
  ComputeFourierSeriesTrajByTime(m_period, qe);
  ComputeFourierSeriesTrajByTime(m_period - m_dt, qb);
  acc.assign(n, 0.0);
  end_pos.assign(n, 0.0);
  vel.assign(n, 0.0);
  unsigned l = 0;
  for (unsigned i = 0; i < n; ++i) {
    vel[i] = (qe[i] - qb[i]) / m_dt;
    if (std::fabs(vel[i]) > std::fabs(vel[l])) l = i;
  }
  te = m_dt * (std::floor(std::fabs(vel[l]) / m_ramp_acc / m_dt) + 1.0);
  for (unsigned i = 0; i < n; ++i) {
    acc[i] = -vel[i] / te;
    end_pos[i] = qe[i];
  }
}

// Plans a single profile over the longest joint distance. The other joints follow it in proportion
// through ApproachScale, so all of them arrive together at m_ta.
void DynamicIdentification::SetAdjoint() {
  double dist = 0.0;
  for (unsigned i = 0; i < m_joint_num; ++i) {
    m_approach_dir[i] = Direction(m_initial[i], m_start_pos[i]);
    dist = std::max(dist, std::fabs(m_start_pos[i] - m_initial[i]));
  }
  m_approach.SetLimits(kApproachVel, kApproachAcc, kApproachJerk);
  m_approach.SetProfileByVelocity(0.0, 0.0, dist, 0.0, kApproachVel, true);
  m_ta = m_approach.GetDuration();
}

int DynamicIdentification::InitExcitationTraj(ModeFlag mode, double warm_up_time,
                                              const std::vector<double>& initial,
                                              double& duration) {
  // Cleared first, so that a refused call leaves GetExcitationTraj returning kNotPrepared instead
  // of continuing an earlier plan.
  m_prepared = false;
  if (!m_valid || initial.size() < m_joint_num) return kNotPrepared;
  switch (mode) {
    case kTrialRun:
      m_excitation_time = m_period;
      m_time_scale = kTrialScale;
      m_recording = false;
      break;
    case kWarmUp:
      // Cuts the warm-up to whole periods, so that it ends where SetEnd expects: 100 s with a
      // period of 30 s gives 90 s. Less than one period gives 0, which GetExcitationTraj reports
      // as done at once.
      m_excitation_time = m_period * std::floor(warm_up_time / m_period);
      m_time_scale = 1.0;
      m_recording = false;
      break;
    case kIdentification:
      m_excitation_time = 2.0 * m_period;
      m_time_scale = 1.0;
      m_recording = true;
      // The record starts empty, its rows at hand.
      if (!SizeLog()) return kNotPrepared;
      break;
    default:
      return kNotPrepared;
  }
  m_mode = mode;
  m_run_clock = 0.0;
  m_seq_time = 0.0;
  // A new run plans its own stop.
  m_stop_calls = 0;
  m_stop_clock = 0.0;
  m_stop->ClearPlanned();
  // SetAdjoint must come last: it reads the start position computed by SetStart and the initial
  // position copied just before it.
  SetStart(m_start_acc, m_start_pos, m_ts);
  SetEnd(m_end_acc, m_end_pos, m_end_vel, m_te);
  std::copy(initial.begin(), initial.begin() + m_joint_num, m_initial.begin());
  SetAdjoint();
  // Real time, not sequence time: phases adding up to 13 s are reported as 78 s for a trial run.
  duration = (m_ta + m_ts + m_excitation_time + m_te) * m_time_scale;
  m_prepared = true;
  return kOk;
}

// Signed share of joint i in the common approach profile: if the longest move is 0.5 rad, a joint
// moving back by 0.2 rad gets -0.4. The lower bound on the divisor covers an approach of zero
// length. A joint with direction 0 holds its initial position throughout the approach.
double DynamicIdentification::ApproachScale(unsigned i) {
  return m_approach_dir[i] * std::fabs(m_initial[i] - m_start_pos[i]) /
         std::max(m_approach.GetPos(m_ta), kDirEps);
}

// Evaluates the sequence at unscaled time s. Each phase includes its start and excludes its end,
// so a boundary belongs to the later phase. Past the last phase it returns false and leaves q as
// it was.
bool DynamicIdentification::PhasePositions(double s, std::vector<double>& q) {
  const unsigned n = m_joint_num;
  if (s < m_ta) {
    const double p = m_approach.GetPos(s);
    for (unsigned i = 0; i < n; ++i) q[i] = m_initial[i] + p * ApproachScale(i);
  } else if (s < m_ta + m_ts) {
    const double c = s - m_ta;
    for (unsigned i = 0; i < n; ++i) q[i] = m_start_pos[i] + m_start_acc[i] * c * c / 2.0;
  } else if (s < m_ta + m_ts + m_excitation_time) {
    ComputeFourierSeriesTrajByTime(s - m_ts - m_ta, q);
  } else if (s < m_ta + m_ts + m_excitation_time + m_te) {
    const double c = s - m_ts - m_excitation_time - m_ta;
    for (unsigned i = 0; i < n; ++i)
      q[i] = m_end_pos[i] + c * m_end_vel[i] + c * c * m_end_acc[i] / 2.0;
  } else {
    return false;
  }
  return true;
}

int DynamicIdentification::GetExcitationTraj(const std::vector<double>& positions,
                                             const std::vector<double>& torques,
                                             std::vector<double>& command) {
  const unsigned n = m_joint_num;
  if (!m_prepared || positions.size() < n || torques.size() < n || command.size() < n)
    return kNotPrepared;
  if (m_mode == kWarmUp && m_excitation_time < m_period) return kWarmUpDone;
  // The clock moves before the evaluation, so the first command already lies one cycle into the
  // approach.
  m_run_clock += m_dt;
  const double s = m_run_clock / m_time_scale;
  m_seq_time = s;
  const bool exciting = s >= m_ta + m_ts && s < m_ta + m_ts + m_excitation_time;
  // On the cycle that reports completion, command is not written and keeps what the caller had in
  // it.
  if (!PhasePositions(s, command)) {
    switch (m_mode) {
      case kTrialRun: return kTrialDone;
      case kWarmUp: return kWarmUpDone;
      case kIdentification: return kIdentificationDone;
      default: return kNotPrepared;
    }
  }
  // Rows made before the run move into the record (a record longer than they are, never
  // for its length, misses rows and is refused when it is handled).
  if (exciting && m_recording && !m_pos_spare.empty() && !m_trq_spare.empty()) {
    // Swapping in a prepared row avoids allocating during the motion. Positions and torques are
    // filed in the same cycle, so equal indices in the two logs belong together; ramps and
    // approach are left out.
    m_pos_log.push_back(std::move(m_pos_spare.back()));
    m_pos_spare.pop_back();
    m_trq_log.push_back(std::move(m_trq_spare.back()));
    m_trq_spare.pop_back();
    std::copy(positions.begin(), positions.begin() + n, m_pos_log.back().begin());
    std::vector<double>& row = m_trq_log.back();
    for (unsigned j = 0; j < n; ++j)  // thousandths of the rated torque -> N*m
      row[j] = torques[j] * m_directions[j] * m_rated_torques[j] / 1000.0;
  }
  return kOk;
}

// Gives position, velocity and the position m_lookahead_time later for the current sequence time.
// Once the sequence has ended, the outputs stay unchanged.
void DynamicIdentification::SolveStopParam(std::vector<double>& pos, std::vector<double>& vel,
                                           std::vector<double>& lookahead) {
  const unsigned n = m_joint_num;
  const double s = m_seq_time;
  if (pos.size() < n || vel.size() < n || lookahead.size() < n) return;
  if (s >= m_ta + m_ts + m_excitation_time + m_te) return;
  std::vector<double>& ahead = m_scratch[0];
  PhasePositions(s, pos);
  PhasePositions(s + m_lookahead_time, ahead);
  if (s < m_ta) {
    const double v = m_approach.GetVel(s);
    for (unsigned i = 0; i < n; ++i) vel[i] = v * ApproachScale(i);
  } else if (s < m_ta + m_ts) {
    for (unsigned i = 0; i < n; ++i) vel[i] = (s - m_ta) * m_start_acc[i];
  } else if (s < m_ta + m_ts + m_excitation_time) {
    std::vector<double>& later = m_scratch[1];
    // The excitation velocity is a forward difference over five cycles, 20 ms at a 4 ms cycle. The
    // series is defined for any time, so it can be read beyond the end of the phase.
    ComputeFourierSeriesTrajByTime(s + kStopVelCycles * m_dt - m_ts - m_ta, later);
    ComputeFourierSeriesTrajByTime(s + m_lookahead_time - m_ts - m_ta, ahead);
    for (unsigned i = 0; i < n; ++i) vel[i] = (later[i] - pos[i]) / (kStopVelCycles * m_dt);
  } else {
    const double c = s - m_ts - m_excitation_time - m_ta;
    for (unsigned i = 0; i < n; ++i) vel[i] = c * m_end_acc[i] + m_end_vel[i];
    // The look-ahead time may fall beyond the sequence, where PhasePositions writes nothing and
    // ahead would hold old values, so the ramp formula is evaluated directly.
    const double ca = c + m_lookahead_time;
    for (unsigned i = 0; i < n; ++i)
      ahead[i] = m_end_pos[i] + ca * m_end_vel[i] + ca * ca * m_end_acc[i] / 2.0;
  }
  std::copy(ahead.begin(), ahead.end(), lookahead.begin());
}

// Meant to be called once per cycle until it returns true. The first call fixes the path and the
// profile, and later calls only move along them. Outside a running sequence, the current position
// is commanded and the stop counts as finished.
bool DynamicIdentification::EmergencyStop(const std::vector<double>& current,
                                          std::vector<double>& command) {
  const unsigned n = m_joint_num;
  if (current.size() < n || command.size() < n) return false;
  ++m_stop_calls;
  m_stop_clock += m_dt;
  const double s = m_seq_time;
  if (!m_prepared || s <= 0.0 || s >= m_ts + m_excitation_time + m_te + m_ta) {
    std::copy(current.begin(), current.begin() + n, command.begin());
    return true;
  }
  if (m_stop_calls == 1) {
    SolveStopParam(m_stop_pos, m_stop_vel, m_stop_lookahead);
    m_stop_distance = 0.0;
    unsigned d = 0;
    for (unsigned i = 0; i < n; ++i) {
      const double dist = std::fabs(m_stop_lookahead[i] - m_stop_pos[i]);
      if (dist > m_stop_distance) {
        m_stop_distance = dist;
        d = i;
      }
      m_stop_dir[i] = Direction(m_stop_pos[i], m_stop_lookahead[i]);
    }
    m_stop_start = Planning::TrajectoryPointAcc{};
    // The joint with the largest look-ahead distance leads: its speed and distance define the
    // profile, and the others are scaled to it.
    m_stop_start.sd = std::fabs(m_stop_vel[d]);
    m_stop->ClearPlanned();
    m_stop->Plan(m_stop_start, m_stop_distance);
    m_stop_duration = m_stop->GetDuration();
  } else {
    // Holding the clock at the planned duration keeps further calls at the final state, and makes
    // the test on return come out true.
    m_stop_clock = std::min(m_stop_clock, m_stop_duration);
  }
  m_stop->GetState(m_stop_clock, m_stop_state);
  // Each joint covers its share of the leading joint's path: with look-ahead distances of 0.05 and
  // 0.02 rad, the second moves 0.4 times as far. The bound on the divisor covers a stop with
  // almost no motion.
  for (unsigned i = 0; i < n; ++i)
    command[i] = m_stop_pos[i] + m_stop_dir[i] * m_stop_state.s *
                                     std::fabs(m_stop_lookahead[i] - m_stop_pos[i]) /
                                     std::max(m_stop_distance, kDirEps);
  return std::fabs(m_stop_duration - m_stop_clock) < kStopDoneEps;
}

}  // namespace Model
