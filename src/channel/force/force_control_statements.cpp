// ForceControlComponent: the operations behind the force-control statements of the robot
// language. Each runs on the program task's thread, checks and converts its arguments and
// queues one step for the cycle; FcGetCond, FcSetSensorCalibType and the two ramps act on
// the algorithm at once, under the algorithm's lock. Arguments are SI units.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include <glog/logging.h>

#include "channel/force/force_control_component.h"
#include "compiler/symbol_record_struct.h"

namespace {

// Clamps of the reference settings.
constexpr double kMaxRefLineSpeed = 0.1;        // [m/s]
// Half a turn per second. It limits FcRefRot, and also the speed argument of the spiral and circle
// references, which is clamped as an angular speed.
constexpr double kMaxRefAngularSpeed = M_PI;    // [rad/s]
constexpr double kMaxRefRadius = 0.1;           // [m]
constexpr double kMaxRefForceOffset = 500.0;    // [N]
constexpr double kMaxRefForceAmplitude = 100.0;  // [N]
constexpr double kMaxRefTorqueOffset = 50.0;    // [N*m]
constexpr double kMaxRefTorqueAmplitude = 10.0;  // [N*m]
// The lower bound is above zero, so a period of 0 never reaches the algorithm: it becomes 0.05 s,
// which is 20 Hz, the fastest reference oscillation.
constexpr double kMinRefPeriod = 0.05;          // [s]
constexpr double kMaxRefPeriod = 10.0;          // [s]
// Ramp factors at or below this count as zero and are replaced; see RefFTRampFactor.
constexpr double kMinRampFactor = 1e-10;
// Clamps of the force-tracking gains: translational and rotational axes.
constexpr double kMaxGainTrans = 0.005;
// Ten times the translational limit. It applies to the proportional and integral gains of rx, ry
// and rz.
constexpr double kMaxGainRot = 0.05;
constexpr double kMaxDamping = 10.0;
// End-condition time-outs [s].
constexpr double kMinCondTimeout = 1.0;
constexpr double kMaxCondTimeout = 600.0;

// Default supervision limits.
constexpr double kUnlimited = 1e9;                        // [N], [N*m]
constexpr double kDefaultPosBox = 0.5;                    // [m]
constexpr double kDefaultLineSpeed = 0.25;                // [m/s]
// 50 degrees per second, about 0.873 rad/s.
constexpr double kDefaultOrientSpeed = 50.0 * M_PI / 180.0;  // [rad/s]

// Needs lo <= hi. Infinities end at the matching bound, but a NaN comes out as lo, because
// std::max(lo, v) returns its first argument when the comparison is false. Operations that must
// refuse a NaN therefore test for it before clamping.
double Clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Limits each axis on its own, so a vector with one axis out of range changes direction as well as
// length: (600, 100, 0) limited to 500 becomes (500, 100, 0).
Control::FcXyzNum Clamp(const Control::FcXyzNum& v, double lo, double hi) {
  Control::FcXyzNum out;
  out.X = Clamp(v.X, lo, hi);
  out.Y = Clamp(v.Y, lo, hi);
  out.Z = Clamp(v.Z, lo, hi);
  return out;
}

// One bad axis is enough to refuse the whole triple.
bool Finite(const Control::FcXyzNum& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

// The same bounds on x, y and z; no time-out, value inside.
Control::FcBoxVol Box(double lo, double hi) {
  Control::FcBoxVol b;
  b.x_min = b.y_min = b.z_min = lo;
  b.x_max = b.y_max = b.z_max = hi;
  b.time_limit = 0.0;
  b.inside = true;
  return b;
}

// Returns false in every case, so a bool operation can log and refuse in one return statement;
// void operations ignore the result.
bool RefusedNotANumber(const char* what) {
  LOG(ERROR) << what << " refused: a value is not a finite number";
  return false;
}

}  // namespace

// --- Activation ----------------------------------------------------------------------------------------

bool ForceControlComponent::FcAct(Tool* tool, Wobj* wobj, int frame_type) {
  // Held until the step is queued, so the checks on the calibration and activation flags and the
  // change of the activation flag are one unit for other operations that take m_cmd_mutex.
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  if (!m_sensor_calibrated.load()) return false;
  // A repeated activation reports success without looking at its arguments: the tool, work object
  // and frame type of the first call stay in force.
  if (m_force_control_act.load()) return true;
  // Exactly one of the two must be held by the robot: either it carries the tool to a fixed work
  // object, or the work object to a stationary tool. Equal rob_hold flags describe neither case.
  if (tool == nullptr || wobj == nullptr || tool->rob_hold == wobj->rob_hold) {
    LOG(ERROR) << "FcAct failed, invalid frame passed";
    return false;
  }
  // The cast checks both ends at once: a negative value such as -1 turns into a huge unsigned
  // number and is refused along with 4 and above.
  if (static_cast<unsigned>(frame_type) > 3u) {
    LOG(WARNING) << "FcAct failed, invalid fc frame type";
    return false;
  }
  // The frames are converted here and captured by value below, so the queued step does not depend
  // on the Tool and Wobj pointers still being valid when the cycle runs it.
  KDL::Frame tool_frame, wobj_frame;
  CFrameToKDLFrame(tool->frame, tool_frame);
  CFrameToKDLFrame(wobj->frame, wobj_frame);
  // The algorithm takes the frame of the object the robot holds first.
  const bool stationary_tool = !tool->rob_hold;
  const KDL::Frame held = stationary_tool ? wobj_frame : tool_frame;
  const KDL::Frame fixed = stationary_tool ? tool_frame : wobj_frame;
  // Set before the step is queued, so the flag is already up whenever the cycle runs
  // ActivationStep. If queuing fails it is taken back, otherwise later calls would report force
  // control as active with no activation pending.
  m_force_control_act = true;
  if (!Append([held, fixed, stationary_tool, frame_type](ForceControlComponent& c) {
        c.ActivationStep(held, fixed, stationary_tool, frame_type);
      })) {
    m_force_control_act = false;
    return false;
  }
  return true;
}

// The part of FcAct that runs in the cycle. Mode, frame order, frame type and start position are
// all in place before the algorithm is activated, and the output is enabled last, only if
// activation succeeded.
void ForceControlComponent::ActivationStep(const KDL::Frame& held, const KDL::Frame& fixed, bool stationary_tool,
                                           int frame_type) {
  m_fc->SetFcMode(Control::FC_MODE_FORCE_TRACK);
  // Tells the algorithm that the held frame is the work object's and the fixed frame the tool's.
  m_fc->m_framesSwapped = stationary_tool;
  m_fc_frame_type = frame_type;
  // Force control starts from where the robot stands.
  m_actual_pos_port.read(m_planned_cmd.first, true);
  if (!m_fc->FcAct(held, fixed, frame_type)) {
    // A sensor filter that cannot run gives no contact force: stop like a supervision fault.
    RaiseSupervisionAlarm(-1, CycleNote::kFilterNotReady);
    return;
  }
  m_fc_output_enabled = true;
}

void ForceControlComponent::FcDeact() {
  // The motion is reset only when DeactForceControlMode reports true.
  if (DeactForceControlMode()) ResetMotion();
}

// --- Sensor calibration --------------------------------------------------------------------------------

bool ForceControlComponent::FcCalib(const Control::FcLoadData& load) {
  // Refused while force control is active. The flag that FcAct requires is raised only once the
  // calibration step is queued, and both operations queue under m_cmd_mutex, so an activation that
  // relies on this calibration is queued after it.
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  if (m_force_control_act.load()) return false;
  if (!Append([load](ForceControlComponent& c) { c.m_fc->FcCalib(load); })) return false;
  m_sensor_calibrated = true;
  return true;
}

// The activity check comes first, so an invalid type passed during force control yields
// kCalibTypeWhileActive, not kCalibTypeInvalid.
int ForceControlComponent::FcSetSensorCalibType(int type) {
  if (m_force_control_act.load()) return kCalibTypeWhileActive;
  if (type != 1 && type != 2) return kCalibTypeInvalid;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
    m_fc->FcSetSensorCalibType(type);
  }
  // Type 2 satisfies FcAct's calibration requirement without a call to FcCalib. Type 1 leaves the
  // flag as it was, so an earlier calibration still counts.
  if (type == 2) m_sensor_calibrated = true;
  return kCalibTypeSet;
}

// --- Supervision and end conditions --------------------------------------------------------------------

bool ForceControlComponent::FcSupvForce(const Control::FcBoxVol& box) {
  // As in the other supervision and condition setters, the argument is captured by value because
  // the step runs later, when the caller's object may be gone. The result tells whether the step
  // was queued, not that the limit is already in effect.
  return Queue([box](ForceControlComponent& c) { c.m_fc->SetFcSupvForce(box); });
}

bool ForceControlComponent::FcSupvTorque(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->SetFcSupvTorque(box); });
}

bool ForceControlComponent::FcSupvPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) {
  return Queue([frame, box](ForceControlComponent& c) { c.m_fc->SetFcSupvPosBox(frame, box); });
}

bool ForceControlComponent::FcSupvPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) {
  return Queue([frame, cylinder](ForceControlComponent& c) { c.m_fc->SetFcSupvPosCylinder(frame, cylinder); });
}

bool ForceControlComponent::FcSupvPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) {
  return Queue([frame, sphere](ForceControlComponent& c) { c.m_fc->SetFcSupvPosSphere(frame, sphere); });
}

bool ForceControlComponent::FcSupvPosOrient(const KDL::Frame& frame, const Control::FcOrient& orient) {
  return Queue([frame, orient](ForceControlComponent& c) { c.m_fc->SetFcSupvOrient(frame, orient); });
}

bool ForceControlComponent::FcSupvLineSpeed(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->SetFcSupvLineSpeed(box); });
}

bool ForceControlComponent::FcSupvOrientSpeed(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->SetFcSupvOrientSpeed(box); });
}

// The FcCond setters go through the queue while FcGetCond reads the algorithm directly, so a
// condition counts there only once the cycle has run its step.
bool ForceControlComponent::FcCondF(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->FcCondForce(box); });
}

bool ForceControlComponent::FcCondTorque(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->FcCondTorque(box); });
}

bool ForceControlComponent::FcCondPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) {
  return Queue([frame, box](ForceControlComponent& c) { c.m_fc->FcCondPosBox(frame, box); });
}

bool ForceControlComponent::FcCondPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) {
  return Queue([frame, cylinder](ForceControlComponent& c) { c.m_fc->FcCondPosCylinder(frame, cylinder); });
}

bool ForceControlComponent::FcCondPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) {
  return Queue([frame, sphere](ForceControlComponent& c) { c.m_fc->FcCondPosSphere(frame, sphere); });
}

bool ForceControlComponent::FcCondOrient(const KDL::Frame& frame, const Control::FcOrient& orient) {
  return Queue([frame, orient](ForceControlComponent& c) { c.m_fc->FcCondOrient(frame, orient); });
}

bool ForceControlComponent::FcCondLineSpeed(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->FcCondLineSpeed(box); });
}

bool ForceControlComponent::FcCondOrientSpeed(const Control::FcBoxVol& box) {
  return Queue([box](ForceControlComponent& c) { c.m_fc->FcCondOrientSpeed(box); });
}

bool ForceControlComponent::FcResetCond() {
  return Queue([](ForceControlComponent& c) { c.m_fc->FcResetCond(); });
}

bool ForceControlComponent::FcGetCond(bool stop_reference) {
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  return m_fc->GetFcCondStatus(stop_reference);
}

// Both ends are allowed: 1 s and 600 s pass, 0.5 s does not. A NaN fails both comparisons and is
// refused.
bool ForceControlComponent::JudgeConditionTimeoutValid(double timeout) {
  return timeout >= kMinCondTimeout && timeout <= kMaxCondTimeout;
}

// Restores the default supervision in a single step, so the cycle never runs with only some of the
// limits replaced. The same step sets all force-tracking gains and the selection to zero, so
// FcSetF has to be called again afterwards.
void ForceControlComponent::ResetSupvState() {
  const std::vector<double> zeros(6, 0.0);  // built here: the cycle allocates nothing
  Queue([zeros](ForceControlComponent& c) {
    Control::ForceControl& fc = *c.m_fc;
    fc.ResetSupvStatus();
    fc.SetFcSupvForce(Box(-kUnlimited, kUnlimited));
    fc.SetFcSupvTorque(Box(-kUnlimited, kUnlimited));
    // With the identity frame the box is centred on the reference origin and reaches 0.5 m to
    // either side on each axis.
    fc.SetFcSupvPosBox(KDL::Frame::Identity(), Box(-kDefaultPosBox, kDefaultPosBox));
    fc.SetFcSupvLineSpeed(Box(-kDefaultLineSpeed, kDefaultLineSpeed));
    fc.SetFcSupvOrientSpeed(Box(-kDefaultOrientSpeed, kDefaultOrientSpeed));
    fc.FcSetForceTrack(zeros, zeros, zeros, zeros);
  });
}

// --- Reference movements and forces --------------------------------------------------------------------

bool ForceControlComponent::FcRefStart() {
  // Checking the flag and queuing the start under one lock keeps two callers from both queuing a
  // start. The flag goes up only after queuing succeeded, so a failed call can be repeated.
  std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
  if (!m_force_control_act.load()) return false;
  if (m_fc_ref_started.load()) return true;
  if (!Append([](ForceControlComponent& c) { c.m_fc->FcRefStart(); })) return false;
  m_fc_ref_started = true;
  return true;
}

// Returns true even when no reference was running, so a program may call it unconditionally.
bool ForceControlComponent::FcRefStop() {
  bool stopped = false;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_cmd_mutex);
    if (m_force_control_act.load() && m_fc_ref_started.load()) {
      m_fc_ref_started = false;
      stopped = Append([](ForceControlComponent& c) { c.m_fc->FcRefStop(); });
    }
  }
  // Gives the cycle one period to take up the stop before the program goes on. The wait comes
  // after the lock is released, so other operations can queue commands meanwhile.
  if (stopped) std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs()));
  return true;
}

bool ForceControlComponent::FcRefLine(int direction, double speed, double amplitude, bool flag) {
  if (!std::isfinite(speed) || !std::isfinite(amplitude)) return RefusedNotANumber("FcRefLine");
  // A negative speed becomes 0 rather than reversing the movement, and 0.25 m/s becomes 0.1 m/s.
  // The amplitude is passed on as given.
  speed = ClampRefLineSpeed(speed);
  return DealFCRefSettingAction([direction, speed, amplitude, flag](ForceControlComponent& c) {
    c.m_fc->FcRefLine(direction, speed, amplitude, flag);
  });
}

bool ForceControlComponent::FcRefRot(int axis, double speed, double amplitude, bool flag) {
  if (!std::isfinite(speed) || !std::isfinite(amplitude)) return RefusedNotANumber("FcRefRot");
  speed = ClampRefAngularSpeed(speed);
  return DealFCRefSettingAction([axis, speed, amplitude, flag](ForceControlComponent& c) {
    c.m_fc->FcRefRot(axis, speed, amplitude, flag);
  });
}

bool ForceControlComponent::FcRefSpiral(int plane, double speed, double radius, int turns) {
  if (!std::isfinite(speed) || !std::isfinite(radius)) return RefusedNotANumber("FcRefSpiral");
  speed = ClampRefAngularSpeed(speed);
  radius = ClampRefRadius(radius);
  // The sign of turns is dropped: -3 gives 3. Widening to 64 bits first matters for the smallest
  // int, whose negation does not fit in an int but does fit in an unsigned.
  const unsigned count = static_cast<unsigned>(turns < 0 ? -static_cast<int64_t>(turns) : turns);
  return DealFCRefSettingAction([plane, speed, radius, count](ForceControlComponent& c) {
    c.m_fc->FcRefSpiral(plane, speed, radius, count);
  });
}

bool ForceControlComponent::FcRefCircle(int plane, double speed, double radius) {
  if (!std::isfinite(speed) || !std::isfinite(radius)) return RefusedNotANumber("FcRefCircle");
  speed = ClampRefAngularSpeed(speed);
  radius = ClampRefRadius(radius);
  return DealFCRefSettingAction(
      [plane, speed, radius](ForceControlComponent& c) { c.m_fc->FcRefCircle(plane, speed, radius); });
}

bool ForceControlComponent::FcRefForce(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                                       const Control::FcXyzNum& period) {
  if (!Finite(offset) || !Finite(amplitude) || !Finite(period)) return RefusedNotANumber("FcRefForce");
  // Clamping works in place, so it is done on copies of the const arguments; the queued step then
  // captures those copies.
  Control::FcXyzNum o = offset, a = amplitude, p = period;
  ClampRefForce(o, a, p);
  return DealFCRefSettingAction([o, a, p](ForceControlComponent& c) { c.m_fc->FcRefForce(o, a, p); });
}

bool ForceControlComponent::FcRefTorque(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                                        const Control::FcXyzNum& period) {
  if (!Finite(offset) || !Finite(amplitude) || !Finite(period)) return RefusedNotANumber("FcRefTorque");
  Control::FcXyzNum o = offset, a = amplitude, p = period;
  ClampRefTorque(o, a, p);
  return DealFCRefSettingAction([o, a, p](ForceControlComponent& c) { c.m_fc->FcRefTorque(o, a, p); });
}

void ForceControlComponent::SetRefFTRamp(double factor) {
  // No finiteness check is needed here, since RefFTRampFactor turns a NaN or an infinity into 1.
  factor = RefFTRampFactor(factor);
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  m_fc->FcSetRefFTRamp(factor);
}

void ForceControlComponent::SetRefMoveRamp(double factor) {
  if (!std::isfinite(factor)) {
    RefusedNotANumber("SetRefMoveRamp");
    return;
  }
  // The same (0, 1] as the force ramp: a factor of 0 or below would never bring the
  // movement in, one above 1 would overshoot it.
  factor = RefFTRampFactor(factor);
  std::lock_guard<RTT::os::Mutex> lock(m_fc_mutex);
  m_fc->FcSetRefMoveRamp(factor);
}

// --- Force-tracking gains ------------------------------------------------------------------------------

void ForceControlComponent::FcSetF(const std::vector<double>& kp, const std::vector<double>& ki,
                                   const std::vector<double>& kd, const std::vector<double>& selection) {
  // Shorter lists would be read past their end by the copies below. Longer ones are accepted, and
  // only their first six values are used.
  if (kp.size() < 6 || ki.size() < 6 || kd.size() < 6 || selection.size() < 6) {
    LOG(ERROR) << "FcSetF refused: each list needs six values (x, y, z, rx, ry, rz)";
    return;
  }
  std::vector<double> l1(kp.begin(), kp.begin() + 6), l2(ki.begin(), ki.begin() + 6);
  std::vector<double> l3(kd.begin(), kd.begin() + 6), l4(selection.begin(), selection.begin() + 6);
  // All gains are checked before anything is queued, so one bad value refuses the whole call and
  // the gains in use stay unchanged.
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(l1[i]) || !std::isfinite(l2[i]) || !std::isfinite(l3[i])) {
      RefusedNotANumber("FcSetF");
      return;
    }
  }
  ClampForceTrackGains(l1, l2, l3);
  Queue([l1, l2, l3, l4](ForceControlComponent& c) { c.m_fc->FcSetForceTrack(l1, l2, l3, l4); });
}

// --- Argument limits -----------------------------------------------------------------------------------

double ForceControlComponent::ClampRefLineSpeed(double speed) { return Clamp(speed, 0.0, kMaxRefLineSpeed); }

double ForceControlComponent::ClampRefAngularSpeed(double speed) { return Clamp(speed, 0.0, kMaxRefAngularSpeed); }

double ForceControlComponent::ClampRefRadius(double radius) { return Clamp(radius, 0.0, kMaxRefRadius); }

void ForceControlComponent::ClampRefForce(Control::FcXyzNum& offset, Control::FcXyzNum& amplitude,
                                          Control::FcXyzNum& period) {
  // The offset may point either way, so its range is symmetric, while the amplitude starts at 0.
  // An offset of -600 N becomes -500 N and an amplitude of -5 N becomes 0.
  offset = Clamp(offset, -kMaxRefForceOffset, kMaxRefForceOffset);
  amplitude = Clamp(amplitude, 0.0, kMaxRefForceAmplitude);
  period = Clamp(period, kMinRefPeriod, kMaxRefPeriod);
}

void ForceControlComponent::ClampRefTorque(Control::FcXyzNum& offset, Control::FcXyzNum& amplitude,
                                           Control::FcXyzNum& period) {
  offset = Clamp(offset, -kMaxRefTorqueOffset, kMaxRefTorqueOffset);
  amplitude = Clamp(amplitude, 0.0, kMaxRefTorqueAmplitude);
  period = Clamp(period, kMinRefPeriod, kMaxRefPeriod);
}

void ForceControlComponent::ClampForceTrackGains(std::vector<double>& kp, std::vector<double>& ki,
                                                 std::vector<double>& kd) {
  // The loop ends at the shortest list, so short vectors are never indexed out of range.
  for (std::size_t i = 0; i < 6 && i < kp.size() && i < ki.size() && i < kd.size(); ++i) {
    // Indices 0 to 2 are x, y, z and 3 to 5 are rx, ry, rz. A gain of 0.01 is cut to 0.005 on x
    // but kept on rx. The damping limit is the same for all six.
    const double max_gain = i < 3 ? kMaxGainTrans : kMaxGainRot;
    kp[i] = Clamp(kp[i], 0.0, max_gain);
    ki[i] = Clamp(ki[i], 0.0, max_gain);
    kd[i] = Clamp(kd[i], 0.0, kMaxDamping);
  }
}

double ForceControlComponent::RefFTRampFactor(double factor) {
  // The negated comparison also catches a NaN, which is never greater than anything. Unusable
  // factors become 1, not the nearest bound: 0.2 stays 0.2, while 0, -3, 5 and NaN all give 1.
  return !(factor > kMinRampFactor) || factor > 1.0 ? 1.0 : factor;
}
