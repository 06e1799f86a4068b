// The UR-type and six-axis payload identifications: profiles, step sequences, payload solve
// and the planned stop of a running step.
#include <algorithm>
#include <cmath>

#include "model/load_identification.h"

namespace Model {
namespace {

using S = LoadIdStep;

constexpr unsigned kMinJoints = 6;
// Keeps divisions by the mass finite when no payload is found: with m = 0 the moments come out as
// 0 instead of NaN.
constexpr double kMinDivisorMass = 0.0001;  // [kg]
constexpr double kMinCos = 1e-10;
constexpr double kStopDoneEps = 0.0001;     // [s]

// Gravity sweep A, shared: 20 degrees at 7.407 degrees/s.
constexpr double kSweepTravel = 0.3490658503988659;
constexpr double kSweepVel = 0.12928364829587627;
constexpr double kSweepAcc = 1.2928364829587626;
constexpr double kSweepJerk = 12.928364829587625;
constexpr double kRotTravel = 1.5707963267948966;
constexpr double kSlowVel = 0.620561511820206;
constexpr double kSlowAcc = 1.241123023640412;
constexpr double kSlowJerk = 12.411230236404121;

// UR: joint 3 turned to +90 degrees first and held for the whole run.
const S kUrSteps[] = {
    {1, 3, S::kRotatePositive, false, false, false, -1, false, 1, false},
    {2, 3, S::kGravity, true, false, false, LoadIdentification_UR::kG3, false, 2, false},
    {3, 4, S::kGravity, false, true, false, LoadIdentification_UR::kG4, false, 3, false},
    {4, 6, S::kRotatePositive, false, true, false, -1, false, 4, false},
    {5, 4, S::kGravity, false, true, true, LoadIdentification_UR::kG4r, false, 5, false},
    {6, 5, S::kGravity, false, true, true, LoadIdentification_UR::kG5r, false, 6, false},
    {7, 5, S::kInertia, false, true, true, LoadIdentification_UR::kI5r, false, 7, false},
    {8, 6, S::kRotateNegative, true, true, false, -1, false, 8, false},
    {9, 5, S::kInertia, false, true, false, LoadIdentification_UR::kI5, false, 9, false},
    {10, 6, S::kInertia, false, true, false, LoadIdentification_UR::kI6, false, 9, true}};

// Six-axis, by step index; the run visits the indices 0, 1, 2, 7, 3, 5, 8, 4, 6.
const S k6sSteps[] = {
    {1, 3, S::kGravity, false, false, false, LoadIdentification_6S::kG3, false, 1, false},   // 0
    {2, 5, S::kGravity, false, false, false, LoadIdentification_6S::kG5, false, 2, false},   // 1
    {3, 6, S::kGravity, false, false, false, LoadIdentification_6S::kG6, false, 7, false},   // 2
    {5, 6, S::kGravity, true, false, false, LoadIdentification_6S::kG6r, true, 5, false},    // 3
    {8, 5, S::kInertia, false, false, false, LoadIdentification_6S::kI5, false, 6, false},   // 4
    {6, 5, S::kInertia, false, false, true, LoadIdentification_6S::kI5r, false, 8, false},   // 5
    {9, 6, S::kInertia, false, false, false, LoadIdentification_6S::kI6, false, 6, true},    // 6
    {4, 6, S::kRotatePositive, false, false, false, -1, false, 3, false},                   // 7
    {7, 6, S::kRotateNegative, true, false, false, -1, false, 4, false}};                   // 8

// The numbers must match the cases of SolveStopParam. Both rotations share 2 and are told apart by
// its direction flag.
int StopKind(S::Motion m) {
  switch (m) {
    case S::kGravity: return 0;
    case S::kInertia: return 1;
    default: return 2;
  }
}

}  // namespace

// The table is kept by pointer and must outlive the object, as the constant tables above do. A
// null model leaves m_usable false, and runs are then refused.
LoadIdentificationSequence::LoadIdentificationSequence(double dt, MechUnitModel* model,
                                                       const LoadIdStep* steps,
                                                       unsigned step_count, int final_number)
    : m_steps(steps), m_step_count(step_count), m_final_number(final_number) {
  m_dt = dt;
  if (model == nullptr) return;
  m_joint_num = model->GetJointNum();
  m_dims = model->GetRobDimensions();
  for (const JointModel& j : model->GetMechUnitJoints()) {
    m_rated_torques.push_back(std::fabs(j.effort.out_rated_torque));
    m_directions.push_back(j.effort.direction);
  }
  // The sequences move joints 3 to 6: a unit with fewer joints is refused.
  m_usable = m_joint_num >= kMinJoints && m_rated_torques.size() >= m_joint_num && dt > 0.0;
}

// A run without payload comes first, then runs with it. Profiles are planned before the other two
// calls because the window and the segment times are read from them.
bool LoadIdentificationSequence::MotionInit(bool with_load) {
  if (!m_usable) return false;
  PlanProfiles();
  GetTimeOfConstSpeed();
  SegmentTimes();
  m_identified = false;
  m_with_load = with_load;
  ResetStop();  // every run plans its own stop
  if (with_load)
    MotionInitWithLoad();
  else
    MotionInitWithoutLoad();
  return true;
}

// Clearing the done flag keeps an aborted run from serving as the baseline; it is set again when
// the last step finishes.
int LoadIdentificationSequence::MotionInitWithoutLoad() {
  std::fill(std::begin(m_without), std::end(m_without), 0.0);
  m_without_load_done = false;
  m_step_index = 0;
  ClearMotionState();
  return 0;
}

// The results without payload are kept, so several payloads can be measured against one baseline.
int LoadIdentificationSequence::MotionInitWithLoad() {
  std::fill(std::begin(m_with), std::end(m_with), 0.0);
  m_step_index = 0;
  ClearMotionState();
  return 0;
}

// Held joints overwrite the 0 from the single-joint command, so a table row must not hold its own
// moving joint. In UR step 5, joint 4 moves while joints 3 and 6 stay at r.
void LoadIdentificationSequence::WriteCommand(const LoadIdStep& s, double r,
                                              std::vector<double>& positions) const {
  GetPosCommandForSingleJoint(static_cast<unsigned>(s.joint), m_pos_cmd, positions);
  if (s.hold3) positions[2] = r;
  if (s.hold6) positions[5] = r;
}

// Called once per cycle. Returns the step number, or -1 during the last step; when that step ends,
// it returns m_final_number, the solve's 0 or kRefused. The index stays on the last step, so the
// caller has to stop calling then.
int LoadIdentificationSequence::Identification(const std::vector<double>& torques,
                                               std::vector<double>& positions) {
  if (!m_usable || positions.size() < kMinJoints || torques.size() < m_joint_num) return kRefused;
  // Advanced before use, so a step begins at m_t = m_dt and meets the t > 0 condition of its first
  // segment.
  m_t += m_dt;
  if (m_step_index >= m_step_count) return kLastStepRunning;
  const LoadIdStep& s = m_steps[m_step_index];
  m_moving_joint = s.joint;
  const double r = m_prof_rotate.GetPos(m_prof_rotate.GetDuration());
  const double x = s.start_at_r ? r : 0.0;
  const double end = s.motion == S::kGravity ? m_t4 : (s.motion == S::kInertia ? m_ti3 : m_trot);
  const double sample = torques[s.joint - 1];
  if (m_t <= end) {
    switch (s.motion) {
      case S::kGravity:
        JointMoveForGravityID(x);
        SumGravityTrq(s.joint, sample);
        break;
      case S::kInertia:
        JointMoveForInertialID(x);
        SumInertialTrqAcc(s.joint, sample);
        break;
      case S::kRotatePositive:
        JointRotate90(m_first_dir, x);
        break;
      case S::kRotateNegative:
        JointRotate90(m_second_dir, x);
        break;
    }
    WriteCommand(s, r, positions);
    return s.last ? kLastStepRunning : s.number;
  }

  // The first cycle past the end repeats the last command. This must precede ClearMotionState,
  // which sets m_pos_cmd to 0.
  WriteCommand(s, r, positions);
  // Step 5 of the six-axis table moves in both runs but stores an estimate with payload alone.
  if (s.slot >= 0 && (!s.with_load_only || m_with_load)) {
    double estimate = 0.0;
    if (s.motion == S::kGravity) {
      // Cycles in the two windows together: m_tcs = 2.5 s with a 1 ms cycle gives 5000.
      const double samples = 2.0 * m_tcs / m_dt;
      estimate = samples > 0.0 ? m_gravity_sum / samples : 0.0;
    } else {
      estimate = m_acc_square_sum > 0.0 ? m_inertia_sum / m_acc_square_sum : 0.0;
    }
    (m_with_load ? m_with : m_without)[s.slot] = estimate;
  }
  ClearMotionState();
  if (!s.last) {
    m_step_index = s.next;
    return s.number;
  }
  if (!m_with_load) {
    m_without_load_done = true;
    return m_final_number;
  }
  // Differences against a run without payload that never happened would be wrong payloads.
  if (!m_without_load_done) return kRefused;
  m_identified = true;
  return SolveLoadDynParams(m_dims);
}

// Called each cycle in place of Identification, so m_t stays at the moment of the stop. The first
// call plans from the last command and its speed, and later calls sample that plan. MotionInit
// resets the call count so that the next run can plan again.
bool LoadIdentificationSequence::EmergencyStop(const std::vector<double>& current,
                                               std::vector<double>& positions) {
  ++m_stop_calls;
  m_stop_clock += m_dt;
  if (m_identified || !m_usable || m_step_index >= m_step_count) {
    for (unsigned i = 0; i < m_joint_num && i < current.size() && i < positions.size(); ++i)
      positions[i] = current[i];
    return true;
  }
  if (positions.size() < kMinJoints) return false;
  const LoadIdStep& s = m_steps[m_step_index];
  if (m_stop_calls == 1) {
    m_moving_joint = s.joint;
    double v = 0.0, p = 0.0;
    SolveStopParam(StopKind(s.motion), v, p, s.motion == S::kRotateNegative ? m_second_dir : m_first_dir);
    m_stop_start = Planning::TrajectoryPointAcc{};
    m_stop_start.s = m_pos_cmd;
    m_stop_start.sd = v;
    m_stop->ClearPlanned();
    m_stop->Plan(m_stop_start, p);
    m_stop_duration = m_stop->GetDuration();
    m_stop_state = m_stop_start;
  } else {
    // Clamping makes the last sample the end of the plan and brings the difference tested below to
    // 0.
    m_stop_clock = std::min(m_stop_clock, m_stop_duration);
  }
  m_stop->GetState(m_stop_clock, m_stop_state);
  const double r = m_prof_rotate.GetPos(m_prof_rotate.GetDuration());
  GetPosCommandForSingleJoint(static_cast<unsigned>(m_moving_joint), m_stop_state.s, positions);
  // Without this the held joints would be commanded from +90 degrees to 0 within one cycle.
  if (s.hold3) positions[2] = r;
  if (s.hold6) positions[5] = r;
  return std::fabs(m_stop_duration - m_stop_clock) < kStopDoneEps;
}

// ------------------------------------------------------------------ UR type

LoadIdentification_UR::LoadIdentification_UR(double dt, MechUnitModel* model)
    : LoadIdentificationSequence(dt, model, kUrSteps, sizeof(kUrSteps) / sizeof(kUrSteps[0]), 10) {
  if (model == nullptr) return;
  m_jnt_vel_limits.assign(m_joint_num, 0.0);
  m_jnt_acc_limits.assign(m_joint_num, 0.0);
  m_jnt_jerks.assign(m_joint_num, 1000.0);
  const std::vector<JointModel>& joints = model->GetMechUnitJoints();
  for (unsigned i = 0; i < m_joint_num && i < joints.size(); ++i) {
    m_jnt_vel_limits[i] = joints[i].limits.vel_max;
    m_jnt_acc_limits[i] = joints[i].limits.acc_max;
  }
}

// The limits of joint 5 (index 4) set the inertia sweep, which joint 6 also runs. MotionInit
// refuses units with fewer than six joints, so the index exists. Each half sweep has half the
// travel of its full one, which returns the joint to its start.
void LoadIdentification_UR::PlanProfiles() {
  Plan(m_prof_gravity, 0, kSweepTravel, kSweepVel, kSweepAcc, kSweepJerk);
  GetTimeOfConstSpeed();
  Plan(m_prof_gravity_half, 2, kSweepTravel / 2, 2 * kSweepVel, kSweepAcc, 10 * kSweepAcc);
  Plan(m_prof_inertia, 1, 0.5235987755982988, 0.8 * m_jnt_vel_limits[4], 0.8 * m_jnt_acc_limits[4],
       100 * kSweepAcc);
  Plan(m_prof_inertia_half, 2, 0.5235987755982988 / 2, kSlowVel, kSlowAcc, kSlowJerk);
  Plan(m_prof_rotate, 2, kRotTravel, 0.7757018897752576, kSlowAcc, kSlowJerk);
}

int LoadIdentification_UR::SolveLoadDynParams(RobDimensions d) {
  const double g = m_gravity;
  const double m = std::fabs(Delta(kG3) - Delta(kG4)) / d.L34z / g;
  const double k = m > kMinDivisorMass ? m : kMinDivisorMass;
  LoadInertia l;
  l.mass = m;
  l.mx = m * (Delta(kG4) / (k * g) + d.L56z);
  l.my = m * (-Delta(kG4r) / (k * g) - d.L56z);
  const double z = Delta(kG5r) / (k * g) - d.L67x;
  l.mz = m * z;
  // Moves the inertia from the joint 5 axis to the payload frame, leaving m * z * z in. With m =
  // 2, L67x = 0.1 and z = 0.05 this is 2 * (0.0225 - 0.0025) = 0.04.
  const double p = m * ((d.L67x + z) * (d.L67x + z) - z * z);
  l.ixx = std::fabs(Delta(kI5)) - p;
  l.iyy = std::fabs(Delta(kI5r)) - p;
  l.izz = std::fabs(Delta(kI6));
  // The negated >= also catches a NaN mass. A result of 0.05 kg against a minimum of 0.2 is
  // replaced by a default payload, and the return value is still 0.
  if (!(std::fabs(m) >= m_min_mass) || !std::isfinite(m)) l = LoadInertia{};
  m_load = l;
  return 0;
}

// ------------------------------------------------------------------ six-axis type

LoadIdentification_6S::LoadIdentification_6S(double dt, MechUnitModel* model)
    : LoadIdentificationSequence(dt, model, k6sSteps, sizeof(k6sSteps) / sizeof(k6sSteps[0]), 9) {}

// Uses fixed limits instead of the joints' own. The inertia motion runs 0, -20, +20, 0 degrees.
void LoadIdentification_6S::PlanProfiles() {
  constexpr double kHalfVel = 0.23271056693257727;
  Plan(m_prof_gravity, 0, kSweepTravel, kSweepVel, kSweepAcc, kSweepJerk);
  GetTimeOfConstSpeed();
  Plan(m_prof_gravity_half, 2, kSweepTravel / 2, kHalfVel, kSlowAcc, kSlowJerk);
  Plan(m_prof_inertia, 1, 0.6981317007977318, 3.878509448876288, 12.928364829587625, 100 * kSweepAcc);
  Plan(m_prof_inertia_half, 2, 0.6981317007977318 / 2, kHalfVel, kSlowAcc, kSlowJerk);
  Plan(m_prof_rotate, 2, kRotTravel, kSlowVel, kSlowAcc, kSlowJerk);
}

// Takes the mass from joints 3 and 5 with the lever L34x + L45x. Joint 6, swept around 0 and +90
// degrees, gives the direction phi and the distance rho of the centre of mass from its axis.
int LoadIdentification_6S::SolveLoadDynParams(RobDimensions d) {
  const double g = m_gravity;
  const double m = std::fabs(Delta(kG3) - Delta(kG5)) / (d.L34x + d.L45x) / g;
  const double k = m > kMinDivisorMass ? m : kMinDivisorMass;
  const double a = -Delta(kG5) / (k * g) - d.L56x;
  // Without payload joint 6 was measured at 0 only; that value serves for both angles.
  const double phi = std::atan2(m_without[kG6] - m_with[kG6r], Delta(kG6));
  // Torque parts of 0.6 and 0.8 give cos(phi) = 0.6 and rho = 1 / (k * g). The floor keeps the
  // divisor above zero near 90 degrees.
  const double rho = std::fabs(Delta(kG6)) / (k * g) / std::max(std::fabs(std::cos(phi)), kMinCos);
  LoadInertia l;
  l.mass = m;
  l.mx = -m * rho * std::sin(phi);
  l.my = m * rho * std::cos(phi);
  l.mz = m * a;
  const double p = m * ((d.L56x + a) * (d.L56x + a) - a * a);
  // The joint 5 sweep with joint 6 at +90 degrees gives ixx here, but iyy in the UR solve.
  l.ixx = std::fabs(Delta(kI5r)) - p;
  l.iyy = std::fabs(Delta(kI5)) - p;
  l.izz = std::fabs(Delta(kI6));
  if (!(std::fabs(m) >= m_min_mass) || !std::isfinite(m)) l = LoadInertia{};
  m_load = l;
  return 0;
}

}  // namespace Model
