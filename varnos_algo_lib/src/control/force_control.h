#pragma once

// Force-control facade of one mechanical unit: owns the sensor model, feedback laws, load
// identification, reference moves, end conditions, supervision and path synchronisation,
// and runs them in a fixed order once per control cycle (FcUpdate).
//
// Threads: every operation runs on the force-control cycle's thread. Other threads hand
// their requests over through Commands().Post(...); FcUpdate applies them at its start
// (try_lock only, never waits). FcUpdate allocates nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayvel.hpp>

#include "control/fc_command_queue.h"
#include "control/fc_feedback.h"
#include "control/fc_load_id.h"
#include "control/fc_records.h"
#include "control/fc_ref_move.h"
#include "control/fc_state_handling.h"
#include "control/fc_sync_path.h"
#include "control/ft_sensor.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Force-control modes.
enum FcMode : int32_t {
  FC_MODE_SYNC_ONLY = 0,  // any value other than 1..3
  FC_MODE_COMPLIANCE = 1,
  FC_MODE_ADMITTANCE = 2,
  FC_MODE_FORCE_TRACK = 3,
};

// Supervision error codes (GetFcSupvErrorCode).
enum FcSupvError : int {
  FC_SUPV_OK = 0,
  FC_SUPV_FORCE = 1,
  FC_SUPV_TORQUE = 2,
  FC_SUPV_POS = 3,
  FC_SUPV_ORIENT = 4,
  FC_SUPV_LINE_SPEED = 5,
  FC_SUPV_ORIENT_SPEED = 6,
  FC_SUPV_SYNC_SINGULAR = 7,
  FC_SUPV_SYNC_LIMIT = 8,
};

// FcUpdate given input sequences shorter than the joint count (nothing done).
constexpr int kFcUpdateBadInput = -1;

#pragma pack(push, 4)
// Diagnostic record of one cycle, published on "fc_test_data".
struct TestData {
  int32_t fc_enable;
  int32_t mode;
  double fctime;
  int32_t fcframe;
  double refmoveframe[12];  // x, y, z, then the rotation row by row
  double ft_raw[6];
  double ft_d[6];
  double ft_fb[6];
  double pos_fb[6];
  double vel_fb[6];
  double refmove[6];
  double jnt_pos_current[6];
  double jnt_pos_planned[6];
  double jnt_pos_cmd[6];
  int32_t condstatus[6];  // force, torque, position, orientation, line speed, orientation speed
  int32_t supvstatus[6];
};
#pragma pack(pop)
static_assert(sizeof(TestData) == 596, "TestData keeps its 32-bit layout");

class ForceControl {
 public:
  static constexpr std::size_t kCommandCapacity = 256;

  ForceControl(Model::MechUnitModel* model, double dt, const SensorConfig& config);
  ~ForceControl();
  ForceControl(const ForceControl&) = delete;
  ForceControl& operator=(const ForceControl&) = delete;

  // Requests of other threads, applied at the start of the next FcUpdate.
  CycleCommandQueue<ForceControl>& Commands() { return m_commands; }

  // One control cycle. Sequences of at least the joint count (raw: 6 values); the command's
  // first n values are overwritten when the cycle completes. Returns the path
  // synchronisation's code when it fails, kFcUpdateBadInput for short inputs, else 0.
  int FcUpdate(const std::vector<double>& q, const std::vector<double>& qd,
               const std::vector<double>& planned, const std::vector<double>& raw,
               std::vector<double>& command);
  void GetFcStates();
  void SetFcMode(int mode) { m_mode = mode; }
  // Activation. False, and nothing changed, while the sensor filters are not ready (their
  // output would be a constant zero contact wrench).
  bool FcAct(const KDL::Frame& tool, const KDL::Frame& wobj, int fc_frame);
  void FcDeact();
  void FcSetFrameWorldToBase(const KDL::Frame& f);

  bool GetSupvState();
  int GetFcSupvErrorCode();
  void ResetSupvStatus();
  int GetSupvFTExt(FcFrame frame, KDL::Wrench& out);
  bool GetFcCondStatus(bool stop);
  void FcResetCond() { m_condition.ResetCondState(); }
  bool GetStatus(const FcCondStatus& s) const;
  void FcSetCondTransCountMax(int n) { m_condCountMax = n; }

  int CollectTestData();
  void WriteCurrentPos() const;
  void WriteCurrentPose() const;
  // What WriteCurrentPos and WriteCurrentPose write, of copies taken beforehand (so that
  // the copy, not the writing out, is done under the lock the cycle shares).
  static void WriteJointPositions(const double* q, unsigned count);
  static void WritePose(const KDL::Frame& pose);
  const KDL::JntArray& GetJointPositions() const { return m_q; }
  static int bool2int(bool b) { return b ? 1 : 0; }

  // Supervision and end conditions.
  void SetFcSupvForce(const FcBoxVol& b) { m_supervision.SetFcSupvForce(b); }
  void SetFcSupvTorque(const FcBoxVol& b) { m_supervision.SetFcSupvTorque(b); }
  void SetFcSupvPosBox(const KDL::Frame& f, const FcBoxVol& b);
  void SetFcSupvPosSphere(const KDL::Frame& f, const FcSphereVol& s);
  void SetFcSupvPosCylinder(const KDL::Frame& f, const FcCylinderVol& c);
  void SetFcSupvOrient(const KDL::Frame& f, const FcOrient& o);
  bool SetFcSupvOrient(const std::vector<double>& joints, const FcOrient& o);
  void SetFcSupvLineSpeed(const FcBoxVol& b) { m_supervision.SetFcSupvLineSpeed(b); }
  void SetFcSupvOrientSpeed(const FcBoxVol& b) { m_supervision.SetFcSupvOrientSpeed(b); }
  void FcCondForce(const FcBoxVol& b) { m_condition.SetFcCondForce(b); }
  void FcCondTorque(const FcBoxVol& b) { m_condition.SetFcCondTorque(b); }
  void FcCondLineSpeed(const FcBoxVol& b) { m_condition.SetFcCondLineSpeed(b); }
  void FcCondOrientSpeed(const FcBoxVol& b) { m_condition.SetFcCondOrientSpeed(b); }
  void FcCondPosBox(const KDL::Frame& f, FcBoxVol b);
  void FcCondPosSphere(const KDL::Frame& f, FcSphereVol s);
  void FcCondPosCylinder(const KDL::Frame& f, FcCylinderVol c);
  void FcCondOrient(const KDL::Frame& f, const FcOrient& o);
  bool FcCondOrient(const std::vector<double>& joints, const FcOrient& o);

  // Reference moves.
  void FcRefCircle(int plane, double omega, double radius) { m_refMove.SetCircle(plane, omega, radius); }
  void FcRefSetCircleLimit(double max_omega, double max_radius) { m_refMove.SetCircleLimit(max_omega, max_radius); }
  void FcRefLine(int axis, double v, double d, bool one_sided) { m_refMove.SetLine(axis, v, d, one_sided); }
  void FcRefSetLineLimits(double max_v, double max_d) { m_refMove.SetLineLimits(max_v, max_d); }
  void FcRefRot(int axis, double w, double a, bool one_sided) { m_refMove.SetRot(axis, w, a, one_sided); }
  void FcRefSetRotLimits(double max_w) { m_refMove.SetRotLimits(max_w); }
  void FcRefSpiral(int plane, double w, double r, unsigned int turns) { m_refMove.SetSpiral(plane, w, r, turns); }
  void FcRefSetSpiralLimit(double max_w, double max_r, int min_turns) {
    m_refMove.SetSpiralLimit(max_w, max_r, min_turns);
  }
  void FcRefForce(const FcXyzNum& o, const FcXyzNum& a, const FcXyzNum& p) { m_refMove.SetRefForce(o, a, p); }
  void FcRefTorque(const FcXyzNum& o, const FcXyzNum& a, const FcXyzNum& p) { m_refMove.SetRefTorque(o, a, p); }
  void FcRefStart() { m_refMove.StartMove(); }
  void FcRefStop() { m_refMove.StopMove(); }
  void FcSetRefMoveRamp(double f) { m_refMove.SetRamp(f); }
  void FcSetRefFTRamp(double f) { m_feedback.m_ftdRampRatio = f; }

  // Feedback laws and path synchronisation.
  bool FcSetCompliance(const std::vector<double>& g, const std::vector<double>& s) { return m_feedback.SetCompliance(g, s); }
  bool FcSetAdmittance(const std::vector<double>& g, const std::vector<double>& s) { return m_feedback.SetAdmittance(g, s); }
  bool FcSetForceTrack(const std::vector<double>& kp, const std::vector<double>& ki,
                       const std::vector<double>& kd, const std::vector<double>& s) {
    return m_feedback.SetForceTrack(kp, ki, kd, s);
  }
  bool FcSetAdmittanceFtMin(const std::vector<double>& v) { return m_feedback.SetAdmittanceFtMin(v); }
  void FcSetCompliantCartPosRamp(double f) { m_syncPath.SetCompliantPosRampRatio(f); }
  void FcSetAdmittanceCartVelRamp(double f) { m_syncPath.SetAdmVelRampRatio(f); }
  void FcSetAdmittanceJntVelRamp(double f) { m_syncPath.SetAdmJntVelRampRatio(f); }
  void FcSetAdmittanceWDLSLamd(double f) { m_syncPath.SetWdlsLambda(f); }
  bool FcSetAdmittanceJntVelLimit(const std::vector<double>& v) { return m_syncPath.SetAdmittanceJntVelLimit(v); }
  bool FcSetAdmittanceWDLSJntWeight(std::vector<double> v) { return m_syncPath.SetAdmittanceWDLSJntWeight(v); }
  bool FcSetAdmittanceWDLSCartWeight(std::vector<double> v) { return m_syncPath.SetAdmittanceWDLSCartWeight(v); }
  bool FcSetForceTrackVelFbLimit(const std::vector<double>& v) { return m_syncPath.SetForceTrackVelFbLimit(v); }
  bool FcSetVelFbIntegLimitForceTrack(const std::vector<double>& v) { return m_syncPath.SetVelFbIntegLimitForceTrack(v); }
  void FcSetRampCartVelForceTrack(double f) { m_syncPath.SetRampCartVelForceControl(f); }
  void FcSetRampCartPosForceTrack(double f) { m_syncPath.SetRampCartPosForceControl(f); }
  void FcResetCompliant() { m_syncPath.ResetCompliant(); }
  void FcResetAdmittance() { m_syncPath.ResetAdmittance(); }
  void FcResetForceTrack() { m_syncPath.ResetForceTrack(); }
  void FcSetRefMoveFrame(const KDL::Frame& f) { m_syncPath.m_refMoveFrame = f; }

  // Sensor model.
  void FcCalib(const FcLoadData& load);
  void FcCalibConstBias(const KDL::Wrench& raw, const KDL::JntArray& q);
  void FcSetSensorConfig(const SensorConfig& c) { m_sensor.SetSensorConfig(c); }
  void FcClearSensorBias() { m_sensor.m_bias.fill(0.0); }
  void FcSetSensorCalibType(int type) { m_sensor.SetCalibType(type); }
  int FcSetFtSensorFilter(double cutoff) { return m_sensor.SetLPFilter(cutoff); }
  int GetSensorFilterStatus() const { return m_sensor.GetFilterStatus(); }

  // Sensor load identification.
  bool FcLoadIdInit(int type, const std::vector<double>& q, double ratio) { return m_loadId.Init(type, q, ratio); }
  bool FcLoadIdCalibMove(const std::vector<double>& ft, std::vector<double>& out) { return m_loadId.CalibMove(ft, out); }
  bool FcLoadIdCalibLoadBias() { return m_loadId.CalibLoadBias(); }
  void FcLoadIdGetFcLoad(FcLoadData& out) const { out = m_loadId.m_load; }
  void FcLoadIdGetSensorBias(KDL::Wrench& out) const { out = m_loadId.m_sensorBias; }
  void FcLoadIdSetDataLog(bool on) { m_loadId.m_logOn = on; }
  void FcLoadIdSetMaxMassErr(double v) { m_loadId.m_maxMassErr = v; }
  void FcLoadIdSetMaxCogErr(double v) { m_loadId.m_maxCogErr = v; }
  bool FcEmergencyStop(const std::vector<double>& in, std::vector<double>& out) {
    m_emergencyStopResult = m_loadId.EmergencyStop(in, out);
    return m_emergencyStopResult;
  }

  // Read access for the owning component and diagnostics.
  const TestData& GetTestData() const { return m_testData; }
  const FcStates& GetStates() const { return m_states; }
  const FcCondStatus& GetCondStatusFlags() const { return m_condStatus; }
  const FcCondStatus& GetSupvStatusFlags() const { return m_supvStatus; }
  bool IsActive() const { return m_active; }
  int GetMode() const { return m_mode; }
  int GetFcFrame() const { return m_fcFrame; }
  const KDL::Wrench& GetContactWrench() const { return m_ftContact; }
  const KDL::Twist& GetTcpTwistWobj() const { return m_tcpTwistWobj; }
  FtSensor& Sensor() { return m_sensor; }
  FcRefMove& RefMove() { return m_refMove; }
  FcSyncPath& SyncPath() { return m_syncPath; }
  FcLoadId& LoadId() { return m_loadId; }

  // The tool is stationary and the work object carried: tool and work-object roles are
  // exchanged. Set by the caller before FcAct, cleared after FcDeact.
  bool m_framesSwapped = false;

 private:
  void ContactInForceFrame();
  bool RunSupervision();  // evaluates into m_supvStatus; true when all six hold
  void SyncFailed(int result);
  // Fills m_states and supervises them; on a failure stops the reference move when asked.
  bool StatesSupervised();
  KDL::Frame ToolPoseAt(const std::vector<double>& joints);

  Model::MechUnitModel* m_model;
  SensorConfig m_sensorConfig;
  double m_dt;
  KDL::Vector m_gravity;
  unsigned int m_jointNum;
  FtSensor m_sensor;
  FcFeedBack m_feedback;
  FcLoadId m_loadId;
  FcRefMove m_refMove;
  FcStateHandling m_condition;
  FcSupv m_supervision;
  FcSyncPath m_syncPath;
  KDL::ChainFkSolverPos_recursive m_fkPos;  // own solvers: none shared with other threads
  KDL::ChainFkSolverVel_recursive m_fkVel;
  CycleCommandQueue<ForceControl> m_commands{kCommandCapacity};

  bool m_active = false;
  int32_t m_mode = 0;
  double m_fcTime = 0.0;
  int32_t m_fcFrame = FC_FRAME_WOBJ;
  KDL::Frame m_toolFrame;
  KDL::Frame m_worldToBase;
  KDL::Frame m_wobjFrame;
  KDL::Frame m_refMoveFrame;
  KDL::Wrench m_ftRaw = KDL::Wrench::Zero();
  KDL::Wrench m_ftRef = KDL::Wrench::Zero();
  KDL::Wrench m_ftContact = KDL::Wrench::Zero();
  KDL::Twist m_posFeedback = KDL::Twist::Zero();
  KDL::Twist m_velFeedback = KDL::Twist::Zero();
  KDL::Twist m_refMoveTwist = KDL::Twist::Zero();
  KDL::FrameVel m_flangeVel;
  KDL::Frame m_flangePose;
  KDL::Frame m_tcpInWobj;
  KDL::Twist m_tcpTwistWobj = KDL::Twist::Zero();
  KDL::Twist m_tcpTwistWorld = KDL::Twist::Zero();
  KDL::JntArray m_q, m_qd;
  KDL::JntArrayVel m_qVel;
  KDL::JntArray m_qPlanned, m_qCmd;
  bool m_stopRefOnSupv = true;
  int32_t m_condCount = 0;
  int32_t m_condCountMax = 5;
  FcStates m_states;
  FcCondStatus m_condStatus;
  FcCondStatus m_supvStatus;
  int32_t m_supvErrorCode = 0;
  int32_t m_syncResult = 0;
  bool m_syncErrorOdd = false;
  bool m_syncErrorEven = false;
  bool m_emergencyStopResult = false;
  TestData m_testData{};
};

}  // namespace Control
