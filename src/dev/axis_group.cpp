/*
 * Converts between joint values and drive counts, and takes the drives through enabling,
 * disabling, fault clearing and mode changes. A position command is first coupled across the axes
 * by robot type and then scaled to counts; a reading is scaled first and uncoupled second, so the
 * two paths undo each other apart from truncation and saturation. Encoder offsets, coupling
 * factors, pitch and robot type are shared by both paths and must be in place before the positions
 * mean anything. The sequences that wait do so by polling: they let go of the image lock before
 * each sleep, so that the cycle can send the commands and bring in new states.
 */
#include "dev/axis_group.h"

#include <glog/logging.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <rtt/os/TimeService.hpp>
#include <thread>

#include "safety/operator_stops.h"

namespace {

// The coupling works on fixed arrays so that the cycle allocates nothing.
constexpr std::size_t kMaxAxes = 16;
// Home angles are stored in degrees, while joint positions are in rad.
constexpr double kDegToRad = M_PI / 180.0;

// Used for differences against the sequence time limit, so where the clock starts does not matter.
int64_t NowMs() { return RTT::os::TimeService::Instance()->getNSecs() / 1000000; }

// Truncation toward zero, saturated to the 32-bit range (a joint value far outside the
// encoder's range must not wrap into a plausible count).
int32_t TruncToInt32(double v) {
  // NaN is the one value unequal to itself. Casting it to an integer is undefined, so it becomes
  // 0.
  if (!(v == v)) return 0;
  // Both limits are exact as doubles, and testing them before the cast leaves it only values that
  // fit: 3e9 gives 2147483647.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// --- Axis ---------------------------------------------------------------------------------------

Axis::Axis(const ServoInstance& servo, const Transmission& transmission, const MotorInfo& motor,
           const std::string& name, AxisType type)
    : m_servo(servo), m_transmission(transmission), m_motor_info(motor), m_axis_type(type), m_name(name) {
  // The ratio carries the sign of the direction, so a reversed axis gets negative factors and
  // needs no other handling. With 131072 counts per motor turn and a ratio of 100, one joint turn
  // is 13107200 counts: about 4.79e-7 rad per count, or 2086075.67 counts per rad.
  const double ratio = m_transmission.Effective();
  const double counts_per_joint_turn = static_cast<double>(m_motor_info.encoder_resolution) * ratio;
  // A zero resolution or ratio leaves the factors 0: positions read 0, targets stay at
  // the offset, instead of infinities reaching the drives.
  if (counts_per_joint_turn != 0.0) {
    m_pos_factor = 2.0 * M_PI / counts_per_joint_turn;
    m_pos_factor_inv = 1.0 / m_pos_factor;
  }
  // Joint torque divided by the ratio is motor torque, which the drive takes in thousandths of its
  // rated torque. With a ratio of 100 and 1 N·m rated, the factor is 10: 50 N·m at the joint is
  // 0.5 N·m at the motor, sent as 500. A zero ratio or rated torque leaves both factors 0.
  if (ratio != 0.0 && m_motor_info.rated_torque != 0.0) {
    m_trq_factor = 1000.0 / (ratio * m_motor_info.rated_torque);
    m_trq_factor_inv = 1.0 / m_trq_factor;
  }
}

int Axis::GetPosMotorAbsolute(int32_t& counts) { return m_servo.GetPos(counts); }
int Axis::SetPosMotorAbsolute(int32_t counts) { return m_servo.SetPos(counts); }

int Axis::GetPosMotorRelative(int32_t& counts) {
  const int r = m_servo.GetPos(counts);
  counts -= m_encoder_offset;
  return r;
}

// Hands back the count that was sent, offset included: 500 relative with an offset of 1000 gives
// 1500.
int Axis::SetPosMotorRelative(int32_t counts, int32_t& absolute) {
  absolute = counts + m_encoder_offset;
  return m_servo.SetPos(absolute);
}

int Axis::GetPosJnt(double& q) {
  int32_t counts = 0;
  const int r = m_servo.GetPos(counts);
  // The subtraction is done in 64 bits because the difference of two 32-bit counts may not fit in
  // 32: a count of -2000000000 with an offset of 1000000000 is -3000000000.
  q = static_cast<double>(int64_t(counts) - m_encoder_offset) * m_pos_factor;
  return r;
}

int Axis::SetPosJnt(double q, int32_t& counts) {
  // Truncating before the offset is added makes the rounding symmetric about the joint's zero, not
  // the encoder's. The sum is formed in double and saturated again, so a large offset cannot wrap
  // it. At 2086075.67 counts per rad and an offset of 1000, 1 rad gives 2086075 and then 2087075.
  counts = TruncToInt32(static_cast<double>(TruncToInt32(q * m_pos_factor_inv)) + m_encoder_offset);
  return m_servo.SetPos(counts);
}

int Axis::GetVelMotor(int32_t& v) { return m_servo.GetVelocity(v); }
int Axis::SetVelMotor(int32_t v) { return m_servo.SetVelocity(v); }
int Axis::SetVelOffsetMotor(int32_t v) { return m_servo.SetVelocityOffset(v); }

int Axis::GetVelJnt(double& v) {
  int32_t counts = 0;
  const int r = m_servo.GetVelocity(counts);
  // A rate has no zero point, so the encoder offset plays no part here.
  v = counts * m_pos_factor;
  return r;
}

int Axis::SetVelJnt(double v) { return m_servo.SetVelocity(TruncToInt32(v * m_pos_factor_inv)); }
int Axis::SetVelOffsetJnt(double v) { return m_servo.SetVelocityOffset(TruncToInt32(v * m_pos_factor_inv)); }

int Axis::GetTrqMotor(int32_t& t) {
  int16_t raw = 0;
  const int r = m_servo.GetTorque(raw);
  t = raw;
  return r;
}

int Axis::SetTrqMotor(int32_t t) { return m_servo.SetTorque(SaturateToInt16(t)); }
int Axis::SetTrqOffsetMotor(int32_t t) { return m_servo.SetTorqueOffset(SaturateToInt16(t)); }

int Axis::GetTrqJnt(double& t) {
  int16_t raw = 0;
  const int r = m_servo.GetTorque(raw);
  t = raw * m_trq_factor_inv;
  return r;
}

// Saturates twice, first to 32 bits and then to 16: with a factor of 10, 5000 N·m gives 50000 and
// is sent as 32767.
int Axis::SetTrqJnt(double t) { return m_servo.SetTorque(SaturateToInt16(TruncToInt32(t * m_trq_factor))); }
int Axis::SetTrqOffsetJnt(double t) { return m_servo.SetTorqueOffset(SaturateToInt16(TruncToInt32(t * m_trq_factor))); }

int Axis::GetFollowingErrMotor(int32_t& e) { return m_servo.GetFollowingError(e); }

int Axis::GetFollowingErrJnt(double& e) {
  int32_t counts = 0;
  const int r = m_servo.GetFollowingError(counts);
  // An error is a difference of positions, in which the offset cancels.
  e = counts * m_pos_factor;
  return r;
}

// Finds the offset that makes the present count read as the home angle, or as 0 without one. At
// 13107200 counts per joint turn, a home angle of 90 degrees is about 3276800 counts; standing at
// count 5000, the offset becomes about -3271800, and GetPosJnt then reads about pi/2.
bool Axis::ZeroOffset(bool use_angle, int32_t& offset) {
  int32_t position = 0;
  if (m_servo.GetPos(position) != kServoOk) return false;
  const int32_t angle_counts = use_angle ? TruncToInt32(m_pos_factor_inv * m_calibrate_angle * kDegToRad) : 0;
  offset = position - angle_counts;
  return true;
}

int Axis::MeasureZero(bool use_angle) {
  int32_t offset = 0;
  return ZeroOffset(use_angle, offset) ? offset : -1;
}

int Axis::CalibrateZero(bool use_angle) {
  int32_t offset = 0;
  // A failed read leaves the offset in use as it was.
  if (!ZeroOffset(use_angle, offset)) return -1;
  m_encoder_offset = offset;
  return m_encoder_offset;
}

// --- AxisGroup: data -------------------------------------------------------------------------------

int AxisGroup::AddAxis(const Axis& axis) {
  // The limit matches the fixed array in SetJntPosCmd, which is indexed by axis without a further
  // check.
  if (m_group.size() >= kMaxAxes) {
    LOG(ERROR) << "AddAxis failed, at most " << kMaxAxes << " axes";
    return -1;
  }
  m_group.push_back(axis);
  // Growing the vector may move the axes stored earlier, so all of them are given the pointers
  // again, not just the new one. The lock and the log are members of this group, which cannot be
  // copied, so the pointers stay good for its lifetime. References taken through At may not
  // survive the next AddAxis.
  for (Axis& a : m_group) {
    a.Servo().SetImageLock(&m_image_lock);
    a.Servo().SetCycleLog(&m_cycle_log);
  }
  return 0;
}

// Stops at the first axis that fails and puts its zero-based index in `failed`; the axes after it
// are not initialised. On success `failed` is left untouched.
int AxisGroup::InitCommunication(uint32_t& failed) {
  for (std::size_t i = 0; i < m_group.size(); ++i) {
    const int r = m_group[i].Servo().Init();
    if (r != 0) {
      failed = static_cast<uint32_t>(i);
      return r;
    }
  }
  return 0;
}

// Rad of screw rotation per unit of travel: a pitch of 0.02 gives about 314.16. An axis starts
// with a pitch of -1, which counts as none.
double AxisGroup::BallscrewFactor() const {
  if (m_group.size() < 3) return 1.0;
  const double pitch = m_group[2].GetTransHelicalPitch();
  return pitch > 0.0 ? 2.0 * M_PI / pitch : 1.0;
}

// The coupling reads and writes indices 3 to 5, hence the minimum of six axes. An enabled track
// switches it on whatever the robot type.
bool AxisGroup::WristCoupled() const {
  return m_group.size() >= 6 && (m_track_enabled != 0 || m_robot_type == 1 || m_robot_type == 2);
}

int AxisGroup::SetJntPosCmd(const std::vector<double>& q, std::vector<int32_t>& counts) {
  const std::size_t n = m_group.size();
  // Both lengths are checked before the first target is written, so a mismatch moves no axis.
  if (q.size() != n || counts.size() != n) return -1;
  double m[kMaxAxes];
  for (std::size_t i = 0; i < n; ++i) m[i] = q[i];
  const CouplingFactor& c = m_coupling_factor;
  if (WristCoupled()) {
    // The last axis is corrected by the already coupled value of axis 4, not by its joint value.
    // With cf45 0.1, cf46 0.2, cf56 0.5 and joints 3 to 5 at 1, 2 and 3, m[4] is 1.9 and m[5] is 3
    // - 0.2 - 0.95 = 1.85.
    m[4] = q[4] - c.cf45 * q[3];
    m[5] = q[5] - c.cf46 * q[3] - c.cf56 * (q[4] - c.cf45 * q[3]);
  } else if (m_robot_type == 10 && n >= 4) {
    // Travel becomes screw rotation first, and the share caused by axis 3 is then taken off in
    // rad. With a factor of 314.16, travel 0.1, cf45 0.5 and axis 3 at 1 rad, the motor side is
    // 31.416 - 0.5 = 30.916.
    m[2] = BallscrewFactor() * q[2] - c.cf45 * q[3];
  } else if (m_robot_type == 12 && n >= 4) {
    m[3] = q[3] - c.cf56 * q[2];
  }
  for (std::size_t i = 0; i < n; ++i) m_group[i].SetPosJnt(m[i], counts[i]);
  return 0;
}

int AxisGroup::GetJntPos(std::vector<double>& q) {
  const std::size_t n = m_group.size();
  if (q.size() != n) return -1;
  for (std::size_t i = 0; i < n; ++i) m_group[i].GetPosJnt(q[i]);
  const CouplingFactor& c = m_coupling_factor;
  if (WristCoupled()) {
    // The order matters: this line needs q[4] still on the motor side, and the next one overwrites
    // it. Undoing the example in SetJntPosCmd, 1.85 + 0.2 + 0.5 * 1.9 = 3, and then 1.9 + 0.1 = 2.
    q[5] = q[5] + c.cf46 * q[3] + c.cf56 * q[4];
    q[4] = q[4] + c.cf45 * q[3];
  } else if (m_robot_type == 10 && n >= 4) {
    // The share of axis 3 is added back in rad before the division returns to travel, the reverse
    // order of the command.
    q[2] = (q[2] + c.cf45 * q[3]) / BallscrewFactor();
  } else if (m_robot_type == 12 && n >= 4) {
    q[3] = q[3] + c.cf56 * q[2];
  }
  return 0;
}

int AxisGroup::GetJntFollowingErr(std::vector<double>& e) {
  const std::size_t n = m_group.size();
  if (e.size() != n) return -1;
  for (std::size_t i = 0; i < n; ++i) m_group[i].GetFollowingErrJnt(e[i]);
  // The errors go through the same (linear) inverse coupling as the positions.
  const CouplingFactor& c = m_coupling_factor;
  if (WristCoupled()) {
    // As in GetJntPos, e[5] must be worked out before e[4] is overwritten.
    e[5] = e[5] + c.cf46 * e[3] + c.cf56 * e[4];
    e[4] = e[4] + c.cf45 * e[3];
  } else if (m_robot_type == 10 && n >= 4) {
    e[2] = (e[2] + c.cf45 * e[3]) / BallscrewFactor();
  } else if (m_robot_type == 12 && n >= 4) {
    e[3] = e[3] + c.cf56 * e[2];
  }
  return 0;
}

int AxisGroup::GetJntVel(std::vector<double>& v) {
  const std::size_t n = m_group.size();
  if (v.size() != n) return -1;
  for (std::size_t i = 0; i < n; ++i) m_group[i].GetVelJnt(v[i]);
  // Screw rate in rad/s back to travel speed: at a factor of 314.16, 31.416 rad/s is 0.1 per
  // second.
  if (m_robot_type == 10 && n >= 3) v[2] = v[2] / BallscrewFactor();
  return 0;
}

int AxisGroup::GetJntTrq(std::vector<double>& t) {
  const std::size_t n = m_group.size();
  if (t.size() != n) return -1;
  for (std::size_t i = 0; i < n; ++i) m_group[i].GetTrqJnt(t[i]);
  if (m_robot_type == 10 && n >= 3) t[2] = t[2] * 200.0 * M_PI;
  return 0;
}

// Forms the whole body of a method: it returns on both paths, so nothing placed after it would
// run. `call` is pasted into the loop and may use the index `i`. The result tells only whether the
// length fitted; what the calls themselves return is not passed on.
#define VARNOS_EACH_AXIS(vec, call)                        \
  do {                                                     \
    if ((vec).size() != m_group.size()) return -1;         \
    for (std::size_t i = 0; i < m_group.size(); ++i) call; \
    return 0;                                              \
  } while (0)

int AxisGroup::GetMotorPos(std::vector<int32_t>& c) { VARNOS_EACH_AXIS(c, m_group[i].GetPosMotorAbsolute(c[i])); }
int AxisGroup::GetMotorVel(std::vector<int32_t>& v) { VARNOS_EACH_AXIS(v, m_group[i].GetVelMotor(v[i])); }
int AxisGroup::GetMotorTrq(std::vector<int32_t>& t) { VARNOS_EACH_AXIS(t, m_group[i].GetTrqMotor(t[i])); }
int AxisGroup::GetMotorFollowingErr(std::vector<int32_t>& e) {
  VARNOS_EACH_AXIS(e, m_group[i].GetFollowingErrMotor(e[i]));
}
int AxisGroup::SetMotorPos(const std::vector<int32_t>& c) { VARNOS_EACH_AXIS(c, m_group[i].SetPosMotorAbsolute(c[i])); }
int AxisGroup::SetJntVelCmd(const std::vector<double>& v) { VARNOS_EACH_AXIS(v, m_group[i].SetVelJnt(v[i])); }
int AxisGroup::SetJntTrqCmd(const std::vector<double>& t) { VARNOS_EACH_AXIS(t, m_group[i].SetTrqJnt(t[i])); }
int AxisGroup::SetJntFeedforwardTrq(const std::vector<double>& t) {
  VARNOS_EACH_AXIS(t, m_group[i].SetTrqOffsetJnt(t[i]));
}
int AxisGroup::SetMotorTrq(const std::vector<double>& t) {
  // Fractions of a thousandth are cut toward zero (12.9 becomes 12), then SetTrqMotor saturates to
  // 16 bits.
  VARNOS_EACH_AXIS(t, m_group[i].SetTrqMotor(TruncToInt32(t[i])));
}
int AxisGroup::SetMotorFeedforwardTrq(const std::vector<int32_t>& t) {
  VARNOS_EACH_AXIS(t, m_group[i].SetTrqOffsetMotor(t[i]));
}
int AxisGroup::GetEncoderOffsets(std::vector<int32_t>& o) { VARNOS_EACH_AXIS(o, o[i] = m_group[i].EncoderOffset()); }
int AxisGroup::SetEncoderOffsets(const std::vector<int32_t>& o) {
  VARNOS_EACH_AXIS(o, m_group[i].SetEncoderOffset(o[i]));
}

#undef VARNOS_EACH_AXIS

// Answers the number of axes, not 0 as the other setters do.
int AxisGroup::ZeroMotorFeedForwardTrq() {
  for (Axis& axis : m_group) axis.SetTrqOffsetMotor(0);
  return static_cast<int>(m_group.size());
}

int AxisGroup::GetErrorCode(int index, uint16_t& code) {
  // The sign is tested before the cast, which would turn a negative index into a huge unsigned
  // one.
  if (index < 0 || static_cast<std::size_t>(index) >= m_group.size()) return -1;
  return m_group[index].Servo().GetErrorCode(code);
}

// --- AxisGroup: configuration ---------------------------------------------------------------------

template <class F>
bool AxisGroup::SetEach(std::size_t n, const char* error, F f) {
  // Checked before the loop, so a wrong length changes no axis and the callers' lambdas can index
  // their vectors by `i`. The length is appended to the message, which is why the messages end in
  // a space.
  if (n != m_group.size()) {
    LOG(ERROR) << error << n;
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) f(m_group[i], i);
  return true;
}

bool AxisGroup::SetTransBallscrewHelicalPitch(const std::vector<double>& p) {
  return SetEach(p.size(), "SetTransBallscrewHelicalPitch failed, Axis num is invalid ",
                 [&](Axis& a, std::size_t i) { a.SetTransHelicalPitch(p[i]); });
}

bool AxisGroup::SetTransBallscrewMaxSpeed(const std::vector<double>& s) {
  return SetEach(s.size(), "SetTransBallscrewMaxSpeed failed, Axis num is invalid ",
                 [&](Axis& a, std::size_t i) { a.SetTransMaxSpeed(s[i]); });
}

bool AxisGroup::SetEncoderResolution(const std::vector<int32_t>& r) {
  return SetEach(r.size(), "SetEncoderResolution failed, Axis num is invalid ",
                 [&](Axis& a, std::size_t i) { a.Servo().SetEncoderResolution(r[i]); });
}

bool AxisGroup::SetMotorMaxValue(const std::vector<int32_t>& v) {
  return SetEach(v.size(), "SetMotorMaxValue failed, Axis num is invalid ",
                 [&](Axis& a, std::size_t i) { a.Servo().SetMotorMaxValue(v[i]); });
}

// Stores the angles as given, then replaces those of coupled axes by motor-side values, because
// ZeroOffset compares them with the motor's own count. The coupling is worked out once, here:
// robot type, factors and pitch must be set first, and a later change to them needs this call
// again.
bool AxisGroup::SetJointCalibrateAngle(const std::vector<double>& a) {
  if (!SetEach(a.size(), "SetJointCalibrateAngle failed, Axis num is invalid ",
               [&](Axis& axis, std::size_t i) { axis.SetCalibrateAngle(a[i]); })) {
    return false;
  }
  const std::size_t n = m_group.size();
  const CouplingFactor& c = m_coupling_factor;
  if (m_robot_type == 12 && n >= 4) {
    m_group[3].SetCalibrateAngle(a[3] - c.cf56 * a[2]);
  } else if (m_robot_type == 10 && n >= 4) {
    // The home position of axis 2 comes in thousandths of the pitch's length unit. It is turned
    // into screw rad, coupled in rad, and returned to degrees because ZeroOffset expects degrees.
    // With a pitch of 0.02, axis 3 at 0 and a[2] at 100, 0.1 of travel is 31.416 rad, or 1800
    // degrees: five screw turns.
    const double motor = (a[2] / 1000.0 * BallscrewFactor() - c.cf45 * a[3] * kDegToRad) / kDegToRad;
    m_group[2].SetCalibrateAngle(motor);
    std::cout << "cf45: " << c.cf45 << ", pitch: " << m_group[2].GetTransHelicalPitch()
              << ", calibrate angle[2]: " << motor << std::endl;
  } else if (WristCoupled()) {
    m_group[4].SetCalibrateAngle(a[4] - c.cf45 * a[3]);
    m_group[5].SetCalibrateAngle(a[5] - c.cf46 * a[3] - c.cf56 * a[4]);
    std::cout << "cf45: " << c.cf45 << ", cf46: " << c.cf46 << ", cf56: " << c.cf56
              << ", calibrate angle[4]: " << m_group[4].CalibrateAngle()
              << ", calibrate angle[5]: " << m_group[5].CalibrateAngle() << std::endl;
  }
  return true;
}

void AxisGroup::SetAxisControlPeriod(double seconds) {
  // A negative period falls back to 2000 us; 0.001 s gives 1000 us. The value also paces the
  // retries of MotorOn and ClearAlarm.
  m_control_period_us = seconds < 0.0 ? 2000u : static_cast<uint32_t>(seconds * 1000.0 * 1000.0);
  LOG(INFO) << "In axis group, us:" << m_control_period_us;
  // Reaches only the axes already in the group, so it belongs after the last AddAxis.
  for (Axis& axis : m_group) axis.Servo().SetupDataSwapPeriod(m_control_period_us);
}

// --- AxisGroup: drive state and sequences -----------------------------------------------------------

void AxisGroup::SleepUs(uint32_t us) const {
  std::this_thread::sleep_until(std::chrono::system_clock::now() + std::chrono::microseconds(us));
}

bool AxisGroup::IsMotorOn() {
  // Held over the whole loop so that the answers of all axes come from the same exchange. An empty
  // group counts as on.
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  for (Axis& axis : m_group) {
    if (!axis.IsMotorOn()) return false;
  }
  return true;
}

bool AxisGroup::IsReadyMotorOn() {
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  bool ready = true;
  // The call stands left of the &&, so every drive is asked even after one has said no.
  for (Axis& axis : m_group) ready = axis.Servo().IsReadyMotorOn() && ready;
  return ready;
}

bool AxisGroup::IsServoCtrlCmdOk() {
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  for (Axis& axis : m_group) {
    if (!axis.Servo().IsServoCtrlCmdOk()) return false;
  }
  return true;
}

// True only when all drives report it; a single one is not enough.
bool AxisGroup::IsServoSTOTrigged() {
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  for (Axis& axis : m_group) {
    if (!axis.Servo().IsSTOTrigged()) return false;
  }
  return true;
}

bool AxisGroup::IsTargetFinished(const std::vector<int32_t>& tolerances) {
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  for (std::size_t i = 0; i < m_group.size(); ++i) {
    // An axis without an entry in the list gets a tolerance of 0.
    const int32_t tolerance = i < tolerances.size() ? tolerances[i] : 0;
    if (!m_group[i].Servo().IsTargetFinished(tolerance)) return false;
  }
  return true;
}

int AxisGroup::CheckPosition() {
  for (Axis& axis : m_group) axis.Servo().CheckPos();
  return 0;
}

int AxisGroup::HoldPosition() {
  // With one hold for all axes, no exchange can fall between the first axis and the last. The lock
  // is recursive, so code that already holds it on this thread can call in here.
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  for (Axis& axis : m_group) axis.Servo().HoldPos();
  return 0;
}

int AxisGroup::CalibrateZero(bool use_angle) {
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  // An axis whose count cannot be read keeps its old offset, and the others are still calibrated.
  for (Axis& axis : m_group) axis.CalibrateZero(use_angle);
  return 0;
}

int AxisGroup::CalibrateZero(int index, bool use_angle) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_group.size()) {
    LOG(ERROR) << "Calibrate zero failed, Axis num is invalid " << index;
    return -1;
  }
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  return m_group[index].CalibrateZero(use_angle);
}

int AxisGroup::MeasureZero(int index, bool use_angle) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_group.size()) {
    LOG(ERROR) << "Measure zero failed, Axis num is invalid " << index;
    return -1;
  }
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  return m_group[index].MeasureZero(use_angle);
}

// Repeats each drive's MotorOn until all of them answer 0 within one pass, with a pause of one
// control period between passes. At the default 2000 us, the 1200 ms limit allows up to about 600
// passes. On a timeout or an overtaking stop, it returns without switching off the drives already
// enabled; WaitForMotorOn is the one that does.
int AxisGroup::MotorOn() {
  if (m_group.empty()) return 0;
  const int64_t start = NowMs();
  for (;;) {
    if (NowMs() - start > kSequenceTimeLimitMs) {
      LOG(WARNING) << "Motor on failed, time up...";
      return kMotorOnTimeout;
    }
    // Enabling on would undo the motors-off that came meanwhile.
    if (safety::OperatorStops::Overtaken()) {
      LOG(WARNING) << "Motor on ended: a motors-off or stop came";
      return kMotorOnOvertaken;
    }
    bool all_on = true;
    for (std::size_t i = 0; i < m_group.size(); ++i) {
      int result = 0;
      {
        // Taken for one axis at a time and released before the logging, the reset and the sleep,
        // so the cycle waits for no more than one drive's step.
        std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
        result = m_group[i].MotorOn();
      }
      if (result == 3) {
        LOG(WARNING) << "Motor on abnormal, axis[" << i + 1 << "] in FAULT status";
        // A drive in fault does not end the sequence: it is reset, counts as not on in this pass,
        // and is tried again in the next until the time limit.
        m_group[i].Servo().ResetServo();
      }
      if (result != 0) all_on = false;
    }
    if (all_on) return 0;
    SleepUs(m_control_period_us);
  }
}

bool AxisGroup::WaitForMotorOn() {
  if (m_group.empty()) return true;
  const int64_t start = NowMs();
  for (;;) {
    // Tested before the time limit, so drives that are already on succeed even if the wait started
    // late.
    if (IsMotorOn()) return true;
    if (NowMs() - start > kSequenceTimeLimitMs || safety::OperatorStops::Overtaken()) break;
    SleepUs(1000);
  }
  LOG(WARNING) << "Wait For motor on failed, will motor off...";
  // Leaves no group half enabled: one drive short of the goal switches them all off.
  MotorOff();
  return false;
}

int AxisGroup::MotorOff() {
  // A drive that cannot be read, or stays in quick stop, keeps none of the others on.
  int first_failure = 0;
  // The group holds no lock across this loop, unlike CommandMotorOff, so cycles may run between
  // one drive and the next.
  for (Axis& axis : m_group) {
    const int result = axis.MotorOff();
    // Keeps the first real failure while the loop goes on. A drive in fault is not one: results of
    // 0, kServoInFault, 5 and 7 answer 5.
    if (first_failure == 0 && result != 0 && result != kServoInFault) first_failure = result;
  }
  return first_failure;
}

int AxisGroup::CommandMotorOff() {
  // One hold of the lock, which the cycle holds over its exchange: no drive's command goes
  // out a cycle after another's.
  std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
  int first_failure = 0;
  for (Axis& axis : m_group) {
    const int result = axis.CommandOff();
    if (first_failure == 0 && result != 0 && result != kServoInFault) first_failure = result;
  }
  return first_failure;
}

int AxisGroup::QuickStop() {
  int first_failure = 0;
  for (Axis& axis : m_group) {
    const int result = axis.QuickStop();
    // Here a drive in fault does count as a failure, unlike in the two methods above.
    if (first_failure == 0 && result != 0) first_failure = result;
  }
  return first_failure;
}

int AxisGroup::ClearAlarm() {
  if (m_group.empty()) return 0;
  const int64_t start = NowMs();
  for (;;) {
    if (NowMs() - start > kSequenceTimeLimitMs) {
      LOG(WARNING) << "Clear alarm failed, time up...";
      return kClearAlarmTimeout;
    }
    bool clear = true;
    for (Axis& axis : m_group) {
      // Every drive is called in each pass, even after one has answered nonzero, so that all of
      // them progress together within the shared time limit.
      if (axis.Servo().ClearAlarm() != 0) clear = false;
    }
    if (clear) return 0;
    SleepUs(m_control_period_us);
  }
}

// Handles the axes one after another, waiting for each to report the mode before the next is
// asked. Each takes at least 100 ms and at most about 1 s, so six axes need 0.6 s to 6 s. The
// first failure ends it, with earlier axes in the new mode and later ones not yet asked. The
// indices are not checked; both callers build them from the group.
int AxisGroup::SetControlModeOf(const std::vector<std::size_t>& axes, uint8_t mode) {
  for (std::size_t i : axes) {
    Axis& axis = m_group[i];
    int result = 0;
    {
      std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
      result = axis.SetControlMode(mode);
    }
    if (result != 0) return result;
    bool taken = false;
    for (int attempt = 0; attempt < 10 && !taken; ++attempt) {
      // Sleeps before the read, without the lock, so that cycles can carry the request out and
      // bring the drive's answer back.
      SleepUs(100000);
      uint8_t read = 0;
      {
        std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
        result = axis.GetControlMode(read);
      }
      // A failed read ends the sequence at once; only a mode that differs is worth another
      // attempt.
      if (result != 0) return result;
      taken = read == mode;
    }
    if (!taken) return kModeNotTaken;
  }
  return 0;
}

int AxisGroup::SetControlMode(uint8_t mode) {
  std::vector<std::size_t> axes;
  for (std::size_t i = 0; i < m_group.size(); ++i) axes.push_back(i);
  return SetControlModeOf(axes, mode);
}

int AxisGroup::InitControlMode() {
  std::vector<std::size_t> axes;
  for (std::size_t i = 0; i < m_group.size(); ++i) {
    const DriveFamily f = m_group[i].Servo().Family();
    // Drives of other families are left in the mode they have. When none qualifies, the list is
    // empty and the answer is 0.
    if (f == DriveFamily::kAdtech || f == DriveFamily::kPanasonic || f == DriveFamily::kTsinoDynatron) {
      axes.push_back(i);
    }
  }
  return SetControlModeOf(axes, 8);
}

int AxisGroup::GetControlMode(int& mode) {
  mode = 0;
  for (std::size_t i = 0; i < m_group.size(); ++i) {
    uint8_t m = 0;
    int result = 0;
    {
      std::lock_guard<RTT::os::MutexRecursive> hold(m_image_lock);
      result = m_group[i].GetControlMode(m);
    }
    if (result != 0) return result;
    // Drives in different modes answer 0 with a mode of 0, as an empty group does: 8, 8, 10 gives
    // 0. After a failed read, `mode` may still hold the value of the earlier axes, so the result
    // has to be looked at first.
    if (i > 0 && m != mode) {
      mode = 0;
      return 0;
    }
    mode = m;
  }
  return 0;
}
