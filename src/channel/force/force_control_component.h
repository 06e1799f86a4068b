#pragma once

// "ForceControlComponent": puts the force control algorithm (Control::ForceControl) between
// the motion planner and the hardware. It has no thread of its own: the hardware cycle
// steps its slave activity once per control period, after publishing the measured joints
// and the force sensor sample and before taking the joint set-point from
// "jnt_ft_planned_pos".
//
// Modes and what the cycle writes on "jnt_ft_planned_pos":
//   pass-through (force control off)  each new planner sample, unchanged, triggers included
//   force control running             the corrected set-point, every cycle
//   supervision fault                 nothing, until force control is switched off and on
//   sensor load identification        the identification motion's set-points, then nothing
//
// Threads:
//   - the hardware cycle runs updateHook and with it every queued command;
//   - program threads call the statement operations (force_control_statements.cpp), the
//     load identification and bias reset (force_control_sensor.cpp), "ResetForceControl"
//     and "FCPETStopHandler"; ResetMotion, FcRefStop, FcDeact and ResetBias sleep there;
//   - the pendant, user-socket and signal-monitor threads call the configuration, monitor
//     and error-code operations.
// The cycle's alarms and the lines it logs on its error paths go out through the thread
// "fc_reports", in the order posted.
// Changes of the running mode and of the algorithm reach the cycle through the command
// queue (m_cmd_list; callers hold m_cmd_mutex for a statement's check-and-queue, the cycle
// only try-locks the queue). A reference setting deferred to the next motion is fired by
// program execution's start-point trigger: fired in the hardware cycle (the cycle's own
// thread), it goes into a fixed hand-over that the cycle runs after the queue's requests
// posted before it, taking no lock and freeing nothing (program threads release what ran
// when they defer the next setting); fired on another thread, it is queued as a statement
// is. Operations that need an answer from the algorithm at once
// take m_fc_mutex, which the cycle holds while it runs the algorithm; they never wait on
// anything, nor write out, while holding it. Both locks inherit priority, so that a caller
// that other real-time load keeps off its CPU holds the cycle no longer than its own short
// critical section. Other threads make no call into another component under
// either lock; the cycle's only peer call is the planner's "IsMoving" while a stop is
// pending.
//
// Units: SI throughout (m, rad, N, N*m, s); the frames of Tool and Wobj are stored in mm.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kdl/frames.hpp>
#include <rtt/Attribute.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/os/Mutex.hpp>

#include "alarm/cycle_reporter.h"
#include "channel/force/force_control_ops.h"
#include "control/fc_command_queue.h"
#include "control/force_control.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/frame_record.h"
#include "dev/ethercat/acontis/force_sensor_instance.h"
#include "dev/hardware_records.h"

class AlarmManager;
struct Tool;
struct Wobj;

namespace Model {
class MechUnitModel;
}

// Force and torque seen by the sensor: force x, y, z [N], torque x, y, z [N*m].
struct ForceSensorMonitorData {
  double fx = 0.0, fy = 0.0, fz = 0.0;
  double tx = 0.0, ty = 0.0, tz = 0.0;
};
static_assert(sizeof(ForceSensorMonitorData) == 48, "ForceSensorMonitorData is six doubles");

// Alarm code text by supervision error code: "" for 0, "41410".."41417" for 1..8 and
// "41409" at index 9 for every other code.
extern const std::array<std::string, 10> g_fc_supv_alarm_codes;
const std::string& FcSupvAlarmCode(int code);

// Sensor device settings as the hardware takes them: OptoForce sampling in the low 16 bits
// of word 1, the two ATI sampling parameters in words 2 and 3.
ForceSensorConf MakeForceSensorConf(int32_t opto_sample_para, int32_t ati_sample_para1, int32_t ati_sample_para2);

// Stored frame (mm, quaternion in stored order) to a KDL frame (m).
void CFrameToKDLFrame(const CFrame& in, KDL::Frame& out);

class ForceControlComponent : public RTT::TaskContext, public ForceControlOps {
 public:
  // Results of FcSetSensorCalibType.
  enum CalibTypeResult : int { kCalibTypeSet = 0, kCalibTypeWhileActive = -1, kCalibTypeInvalid = -2 };
  enum WorkMode : int { kNormalMode = 0, kLoadIdMode = 1 };
  static constexpr int kNoFrame = -1;          // m_fc_frame_type while force control is not running
  static constexpr std::size_t kQueueCapacity = 256;
  static constexpr unsigned kPrintedJoints = 8;  // joints OutputCurrentPos writes, at most
  static constexpr std::size_t kQueuedReports = 16;  // the cycle's reports waiting to go out
  static constexpr std::size_t kHandOverCapacity = 16;  // fired reference settings not yet released

  // Throws std::logic_error("Force control para invalid") when the force control
  // parameters cannot be loaded. `alarms`: where supervision alarms go (the process-wide
  // intake when null).
  ForceControlComponent(Model::MechUnitModel* model, double period, AlarmManager* alarms = nullptr);
  ~ForceControlComponent() override;

  // --- Frame (program, pendant, signal-monitor threads) --------------------------------
  bool DeactForceControlMode();
  void ResetMotion();
  void ResetForceControl();
  void PETStopProgHandler();
  bool UpdateFCUserConfiguration(const FCUserConfiguration& config);
  void OutputCurrentPos();
  void OutputCurrentPose();
  void OutputFCState();
  void OutputForceSensorData();
  const std::string& GetFCSupvErrorCode();

  // --- Statements (program thread; SI units) --------------------------------------------
  bool FcAct(Tool* tool, Wobj* wobj, int frame_type) override;
  void FcDeact() override;
  bool FcCalib(const Control::FcLoadData& load) override;
  int FcSetSensorCalibType(int type) override;
  bool FcSupvForce(const Control::FcBoxVol& box) override;
  bool FcSupvTorque(const Control::FcBoxVol& box) override;
  bool FcSupvPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) override;
  bool FcSupvPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) override;
  bool FcSupvPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) override;
  bool FcSupvPosOrient(const KDL::Frame& frame, const Control::FcOrient& orient) override;
  bool FcSupvLineSpeed(const Control::FcBoxVol& box) override;
  bool FcSupvOrientSpeed(const Control::FcBoxVol& box) override;
  bool FcCondF(const Control::FcBoxVol& box) override;
  bool FcCondTorque(const Control::FcBoxVol& box) override;
  bool FcCondPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) override;
  bool FcCondPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) override;
  bool FcCondPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) override;
  bool FcCondOrient(const KDL::Frame& frame, const Control::FcOrient& orient) override;
  bool FcCondLineSpeed(const Control::FcBoxVol& box) override;
  bool FcCondOrientSpeed(const Control::FcBoxVol& box) override;
  bool FcResetCond() override;
  bool FcGetCond(bool stop_reference) override;
  static bool JudgeConditionTimeoutValid(double timeout);
  bool FcRefStart() override;
  bool FcRefStop() override;
  bool FcRefLine(int direction, double speed, double amplitude, bool flag) override;
  bool FcRefRot(int axis, double speed, double amplitude, bool flag) override;
  bool FcRefSpiral(int plane, double speed, double radius, int turns) override;
  bool FcRefCircle(int plane, double speed, double radius) override;
  bool FcRefForce(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                  const Control::FcXyzNum& period) override;
  bool FcRefTorque(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                   const Control::FcXyzNum& period) override;
  void SetRefFTRamp(double factor) override;
  void SetRefMoveRamp(double factor) override;
  void FcSetF(const std::vector<double>& kp, const std::vector<double>& ki, const std::vector<double>& kd,
              const std::vector<double>& selection) override;
  void ResetSupvState();

  // --- Sensor load identification and sensor data ---------------------------------------
  bool InitLoadIDProcess(int type) override;
  bool FcLoadID() override;
  bool GetLoadIDResult(Control::FcLoadData& load) override;
  void SwitchToNormalMode();
  bool ResetBias() override;
  bool UpdateFCSensorConfiguration(const FCSensorConfiguration& config);
  bool GetForceSensorMonitorData(ForceSensorMonitorData& data);
  void SetFCLoadIDDataLog(bool on);
  // Identification speed: "prog_percent" / 100 x 0.3, below 1e-6 taken as 0.01, at most 1.
  static double LoadIdSpeedRatio(int prog_percent);

  // Argument limits of the statements, applied before a step is queued (SI units).
  static double ClampRefLineSpeed(double speed);     // [0, 0.1] m/s
  static double ClampRefAngularSpeed(double speed);  // [0, pi] rad/s
  static double ClampRefRadius(double radius);       // [0, 0.1] m
  // Per axis: offset [-500, 500] N, amplitude [0, 100] N, period [0.05, 10] s.
  static void ClampRefForce(Control::FcXyzNum& offset, Control::FcXyzNum& amplitude, Control::FcXyzNum& period);
  // Per axis: offset [-50, 50] N*m, amplitude [0, 10] N*m, period [0.05, 10] s.
  static void ClampRefTorque(Control::FcXyzNum& offset, Control::FcXyzNum& amplitude, Control::FcXyzNum& period);
  // Six values each: gains [0, 0.005] on x, y, z and [0, 0.05] on the rotations; damping [0, 10].
  static void ClampForceTrackGains(std::vector<double>& kp, std::vector<double>& ki, std::vector<double>& kd);
  // A factor not above 1e-10, above 1 or not a number becomes 1.
  static double RefFTRampFactor(double factor);

  // The cycle's algorithm, for diagnostics and tests: read it only while no cycle runs.
  Control::ForceControl& Algorithm() { return *m_fc; }

  // State for supervision and tests (any thread).
  bool IsForceControlActive() const { return m_force_control_act.load(); }
  int GetWorkMode() const { return m_work_mode.load(); }
  int GetFcFrameType() const { return m_fc_frame_type.load(); }
  bool IsOutputEnabled() const { return m_fc_output_enabled.load(); }
  // Reference settings fired in the cycle that found the hand-over full (dropped, and
  // logged on "fc_reports").
  unsigned long long HandOverDropped() const { return m_handed_dropped.load(std::memory_order_relaxed); }
  // Waits until the alarms and log lines of the cycles so far have gone out; false after
  // `timeout`. Not from the cycle.
  bool WaitReportsHandled(std::chrono::milliseconds timeout) const { return m_reporter->WaitHandled(timeout); }

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

 private:
  using Command = Control::CycleCommandQueue<ForceControlComponent>::Command;

  // The cycle, without the exception guard of updateHook.
  void Cycle();
  // A copy of the algorithm's states, taken under m_fc_mutex.
  Control::FcStates CurrentStates();
  bool ReadInputs();
  void NormalStep();
  void LoadIdStep();
  void SwitchToLoadIDMode();
  // The queued step of FcAct: the frame of the held object first.
  void ActivationStep(const KDL::Frame& held, const KDL::Frame& fixed, bool stationary_tool, int frame_type);
  // Reports the alarm of the supervision error code (source 25, level 1) and stops the
  // output until force control is switched off and on again.
  // What the cycle hands to the reporting thread: the line logged first (if any), then the
  // supervision alarm of `supervision_code`.
  // kHandOverFull: a fired reference setting found no room; logged, no alarm.
  enum class CycleNote : int { kNone, kShortJointData, kFilterNotReady, kHandOverFull };
  struct CycleReport {
    int supervision_code;
    CycleNote note;
  };
  // The cycle: stops the output now; the note and the alarm follow on "fc_reports".
  void RaiseSupervisionAlarm(int code, CycleNote note = CycleNote::kNone);
  void HandleReport(const CycleReport& report);
  // Caller holds m_cmd_mutex: appends, or logs and returns false when the queue is full.
  bool Append(Command step);
  // Locks m_cmd_mutex and appends.
  bool Queue(Command step);
  // Reference settings: appended now, or (while the reference movements run) handed to
  // program execution's start-point trigger, which hands them to the cycle when the next
  // motion starts. Takes m_cmd_mutex itself.
  bool DealFCRefSettingAction(Command step);
  // The calling thread is the one the cycle runs on (the hardware cycle's).
  bool OnCycleThread();
  // The cycle's thread: a fired reference setting into the hand-over (moved, not copied).
  void HandOver(Command& step);
  // The cycle: runs the fired reference settings, oldest first.
  void RunHandedOver();
  // The caller holds m_cmd_mutex: frees the hand-over's settings that have run.
  void ReleaseHandedOver();
  // DeactForceControlMode's body; the caller holds m_cmd_mutex.
  void QueueDeactivation();
  int PeriodMs() const;

  // Ports.
  RTT::InputPort<std::vector<double>> m_actual_pos_port;
  RTT::InputPort<std::vector<double>> m_actual_vel_port;
  RTT::InputPort<ForceSensorInfo> m_ft_raw_port;
  RTT::InputPort<JntPosCmd> m_planned_port;
  RTT::OutputPort<JntPosCmd> m_ft_planned_port;
  RTT::OutputPort<Control::TestData> m_test_data_port;
  RTT::OutputPort<ForceSensorConf> m_sensor_config_port;

  // Peers (configureHook).
  RTT::OperationCaller<bool()> m_update_pet_pos;
  RTT::OperationCaller<void()> m_reset_planner;
  RTT::OperationCaller<bool()> m_is_motion_moving_caller;
  RTT::OperationCaller<void(const std::function<bool()>&)> m_setup_fcref_trigg_caller;
  RTT::Attribute<int> m_prog_override;
  RTT::Attribute<int> m_control_mode;
  RTT::Attribute<bool> m_is_pet_paused_in_fc_act_mode;

  Model::MechUnitModel* m_model;
  const double m_period;  // [s]
  const unsigned m_joint_num;
  AlarmManager* m_alarms;

  // Flags shared with program threads.
  std::atomic<int> m_work_mode{kNormalMode};
  std::atomic<int> m_fc_frame_type{kNoFrame};
  std::atomic<bool> m_force_control_act{false};
  std::atomic<bool> m_fc_ref_started{false};
  std::atomic<bool> m_load_id_finished{false};
  std::atomic<bool> m_sensor_calibrated{false};
  std::atomic<bool> m_load_id_requested{false};
  std::atomic<bool> m_fc_output_enabled{false};
  std::atomic<bool> m_stop_requested{false};

  // Cycle data (sized at construction; m_fc_mutex held while other threads read them).
  JntPosCmd m_planned_cmd;
  JntPosCmd m_fc_planned_cmd;
  std::vector<double> m_jnt_actual_pos, m_jnt_actual_vel;
  std::vector<double> m_ft_raw;
  std::vector<double> m_idle_fc_cmd;
  ForceSensorInfo m_ft_sensor_info;
  Control::TestData m_test_data{};
  bool m_have_actual = false;  // the cycle has read joint positions and a sensor sample
  KDL::Wrench m_sensor_bias = KDL::Wrench::Zero();
  std::vector<double> m_sensor_resolution;
  ForceSensorConf m_sensor_conf;  // last settings sent to the sensor device

  std::unique_ptr<Control::ForceControl> m_fc;
  RTT::os::Mutex m_fc_mutex;
  Control::CycleCommandQueue<ForceControlComponent> m_cmd_list{kQueueCapacity};
  RTT::os::Mutex m_cmd_mutex;
  // The hand-over: slots [free, head) have run and wait to be released, [head, tail) wait
  // to run. The cycle's thread fills and runs them; callers holding m_cmd_mutex release.
  std::array<Command, kHandOverCapacity> m_handed;
  std::atomic<std::size_t> m_handed_free{0};
  std::atomic<std::size_t> m_handed_head{0};
  std::atomic<std::size_t> m_handed_tail{0};
  std::atomic<unsigned long long> m_handed_dropped{0};

  // Last, so that it ends first: its thread uses the members above.
  std::unique_ptr<CycleReporter<CycleReport>> m_reporter;
};
