/*
 * Turns joint readings, a planned joint position and a raw force/torque sample into a corrected
 * joint command, once per control cycle. Queued requests are applied first; then the sample is
 * filtered, the contact wrench and tool state are derived and supervised, and a feedback law feeds
 * the path synchronisation that yields the command. The steps hand data on through members, so
 * each relies on the ones before it in the same cycle. Frames are held here and copied into the
 * sensor and synchronisation objects, and the copies must stay equal. Activation resets the state
 * left by a previous run, and deactivation clears the feedback.
 */
#include "control/force_control.h"

#include <iostream>

#include <glog/logging.h>

#include "model/robot_model.h"

namespace Control {

namespace {

void Put6(double* out, const KDL::Wrench& w) {
  for (int i = 0; i < 6; ++i) out[i] = w(i);
}

void Put6(double* out, const KDL::Twist& t) {
  for (int i = 0; i < 6; ++i) out[i] = t(i);
}

// The record has six joint slots whatever the unit has: a four-joint unit leaves slots 4 and 5 at
// 0, and a seventh joint would not be recorded.
void PutJoints(double* out, const KDL::JntArray& q) {
  for (unsigned i = 0; i < 6; ++i) out[i] = i < q.rows() ? q(i) : 0.0;
}

// Leaves the spare flag out; GetFcCondStatus tests that one separately.
bool AllSix(const FcCondStatus& s) {
  return s.force && s.torque && s.pos && s.orient && s.line_speed && s.orient_speed;
}

}  // namespace

// Members are built in the order the header declares them, not the order listed here. m_jointNum
// must stay declared before m_qVel, which is sized from it, and m_sensorConfig before m_sensor.
ForceControl::ForceControl(Model::MechUnitModel* model, double dt, const SensorConfig& config)
    : m_model(model),
      m_sensorConfig(config),
      m_dt(dt),
      m_gravity(model->GetGravity()),
      m_jointNum(model->GetJointNum()),
      m_sensor(model, m_sensorConfig),
      m_loadId(model, &m_sensor, dt, m_gravity),
      m_refMove(dt),
      m_syncPath(model, dt),
      m_fkPos(model->m_chain),
      m_fkVel(model->m_chain),
      m_qVel(m_jointNum) {
  // Sized once here, so that the cycle only has to overwrite elements.
  for (KDL::JntArray* a : {&m_q, &m_qd, &m_qPlanned, &m_qCmd}) {
    a->resize(m_jointNum);
    KDL::SetToZero(*a);
  }
  KDL::SetToZero(m_qVel.q);
  KDL::SetToZero(m_qVel.qdot);
  m_states.ft = KDL::Wrench::Zero();
  m_states.twist = KDL::Twist::Zero();
  // Gives readers of the record defined values before the first cycle has run.
  CollectTestData();
}

ForceControl::~ForceControl() = default;

void ForceControl::FcSetFrameWorldToBase(const KDL::Frame& f) {
  m_worldToBase = f;
  m_sensor.m_worldToBase = f;
  m_syncPath.m_worldToBase = f;
}

// Tests m_fcFrame, which FcAct has already exchanged for a stationary tool, so no further swap
// belongs here.
void ForceControl::ContactInForceFrame() {
  if (m_fcFrame == FC_FRAME_WOBJ) {
    m_sensor.GetContactFtInWobj(m_ftRaw, m_q, m_ftContact);
  } else if (m_fcFrame == FC_FRAME_TOOL) {
    m_sensor.GetContactFtInTcp(m_ftRaw, m_q, m_ftContact);
  } else if (m_fcFrame == FC_FRAME_WORLD) {
    m_sensor.GetContactFtInInWorld(m_ftRaw, m_q, m_ftContact);
  }  // any other frame: the last contact wrench stays
}

// Judges m_states as last filled by GetFcStates; called outside the cycle, it evaluates the states
// of the last supervised cycle again.
bool ForceControl::RunSupervision() {
  m_supervision.GetSupvState(m_states, m_supvStatus);
  return AllSix(m_supvStatus);
}

// Sorts synchronisation codes by parity: odd ones are later reported as FC_SUPV_SYNC_SINGULAR,
// even ones as FC_SUPV_SYNC_LIMIT. Comparing with 0 rather than 1 matters for negative codes,
// since -3 % 2 is -1 in C++. The flags stay set until ResetSupvStatus.
void ForceControl::SyncFailed(int result) {
  if (result % 2 != 0) {
    m_syncErrorOdd = true;
  } else {
    m_syncErrorEven = true;
  }
}

// m_ftContact must be up to date before this call, because GetFcStates copies it into the
// supervised states. Whether a failure also stops the reference move was chosen by the last
// GetFcCondStatus call; it does by default.
bool ForceControl::StatesSupervised() {
  GetFcStates();
  if (RunSupervision()) return true;
  if (m_stopRefOnSupv) m_refMove.StopMove();
  return false;
}

int ForceControl::FcUpdate(const std::vector<double>& q, const std::vector<double>& qd,
                           const std::vector<double>& planned, const std::vector<double>& raw,
                           std::vector<double>& command) {
  // Applied before the active flag and the mode are read, so an activation taken from the queue
  // already governs this cycle.
  m_commands.Apply(*this);
  if (q.size() < m_jointNum || qd.size() < m_jointNum || planned.size() < m_jointNum ||
      raw.size() < 6 || command.size() < m_jointNum) {
    return kFcUpdateBadInput;
  }
  for (int i = 0; i < 6; ++i) m_ftRaw(i) = raw[i];
  // Runs before the active check, so the sensor filter is stepped in inactive cycles too and does
  // not start from an old signal at activation.
  m_sensor.SensorDataFilter(m_ftRaw);
  for (unsigned i = 0; i < m_jointNum; ++i) {
    m_q(i) = q[i];
    m_qd(i) = qd[i];
    m_qPlanned(i) = planned[i];
  }
  m_qVel.q = m_q;
  m_qVel.qdot = m_qd;

  // The command keeps whatever the caller put into it; only the diagnostic record is refreshed.
  if (!m_active) {
    CollectTestData();
    return 0;
  }
  // Admittance and synchronisation alone leave the reference move where it is.
  bool advance_ref = true;
  if (m_mode == FC_MODE_COMPLIANCE) {
    ContactInForceFrame();
    // A supervision failure also returns 0, with the command untouched and no new diagnostic
    // record. Callers learn of it through GetSupvState or GetFcSupvErrorCode, not from the return
    // value.
    if (!StatesSupervised()) return 0;
    m_feedback.Compliant(m_ftContact, m_posFeedback);
    m_refMoveTwist = m_refMove.GetRefMoveTwist();
    m_syncResult = m_syncPath.SyncPathCompliant(m_qPlanned, m_refMoveTwist, m_posFeedback, m_q, m_qCmd);
  } else if (m_mode == FC_MODE_ADMITTANCE) {
    // Admittance takes the contact wrench in world axes whatever force frame was activated.
    m_sensor.GetContactFtInInWorld(m_ftRaw, m_q, m_ftContact);
    m_feedback.Admittance(m_ftContact, m_velFeedback);
    if (!StatesSupervised()) return 0;
    m_syncResult = m_syncPath.SyncPathAdmittance(m_qPlanned, m_velFeedback, m_q, m_qCmd);
    advance_ref = false;
  } else if (m_mode == FC_MODE_FORCE_TRACK) {
    ContactInForceFrame();
    if (!StatesSupervised()) return 0;
    m_refMoveTwist = m_refMove.GetRefMoveTwist();
    m_ftRef = m_refMove.GetRefFt();
    m_feedback.ForceTrack(m_ftRef, m_ftContact, m_tcpTwistWobj, m_velFeedback, m_posFeedback);
    m_syncResult = m_syncPath.SyncPathForceTrack(m_qPlanned, m_refMoveTwist, m_posFeedback,
                                                 m_velFeedback, m_q, m_qCmd);
  } else {  // synchronisation only
    // Uses the reference twist and position feedback left by earlier cycles, which FcDeact zeroes,
    // with no velocity feedback. Neither the states nor the supervision are evaluated in this
    // mode.
    m_syncResult = m_syncPath.SyncPathForceTrack(m_qPlanned, m_refMoveTwist, m_posFeedback,
                                                 KDL::Twist::Zero(), m_q, m_qCmd);
    advance_ref = false;
  }
  // Leaves before m_qCmd is copied out, so a failed synchronisation never reaches the caller's
  // command and the reference move does not advance.
  if (m_syncResult != 0) {
    SyncFailed(m_syncResult);
    return m_syncResult;
  }
  for (unsigned i = 0; i < m_jointNum; ++i) command[i] = m_qCmd(i);
  // Advances only after this cycle's twist has been used, so the next cycle sees the new
  // reference.
  if (advance_ref) m_refMove.Move();
  CollectTestData();
  return 0;
}

void ForceControl::GetFcStates() {
  m_states.ft = m_ftContact;
  // A segment number of -1 makes KDL evaluate the whole chain, up to the flange.
  m_fkPos.JntToCart(m_q, m_flangePose, -1);
  m_tcpInWobj = m_wobjFrame.Inverse() * m_worldToBase * m_flangePose * m_toolFrame;
  m_states.pose = m_tcpInWobj;
  m_fkVel.JntToCart(m_qVel, m_flangeVel, -1);
  // In KDL, * between two vectors is the cross product. Turning at 1 rad/s about base z with the
  // tool 0.2 along base x adds (0,0,1) x (0.2,0,0) = (0,0.2,0) to the flange velocity.
  const KDL::Vector w = m_flangeVel.M.w;
  // Lever arm of the tool centre point in base axes (the tool offset is given in flange axes).
  const KDL::Vector v = m_flangeVel.p.v + w * (m_flangeVel.M.R * m_toolFrame.p);
  // Velocity of the tool centre point itself: the base placement only turns the axes (a
  // frame product would move the reference point to the world origin).
  m_tcpTwistWorld = m_worldToBase.M * KDL::Twist(v, w);
  m_tcpTwistWobj = m_wobjFrame.M.Inverse() * m_tcpTwistWorld;
  m_states.twist = m_tcpTwistWobj;
  m_states.time = m_refMove.GetTime();
}

// The filter check comes first, so a refusal leaves frames, resets and the active flag as they
// were.
bool ForceControl::FcAct(const KDL::Frame& tool, const KDL::Frame& wobj, int fc_frame) {
  const int filter_status = m_sensor.GetFilterStatus();
  if (filter_status != FILTER_READY) {
    LOG(ERROR) << "Force control not activated: force/torque sensor filter status " << filter_status;
    return false;
  }
  m_toolFrame = tool;
  m_wobjFrame = wobj;
  m_fcFrame = fc_frame;
  // Only the choice of force frame is exchanged: with swapped roles a request for the tool frame
  // becomes the work-object frame and the reverse, while world stays. The tool and wobj poses are
  // stored as given.
  if (m_framesSwapped) {
    if (fc_frame == FC_FRAME_WOBJ) {
      m_fcFrame = FC_FRAME_TOOL;
    } else if (fc_frame == FC_FRAME_TOOL) {
      m_fcFrame = FC_FRAME_WOBJ;
    }
  }
  m_sensor.m_toolFrame = tool;
  m_sensor.m_worldToBase = m_worldToBase;
  m_sensor.m_wobjFrame = wobj;
  m_syncPath.ResetCompliant();
  m_syncPath.ResetAdmittance();
  m_syncPath.ResetForceTrack();
  m_refMove.ResetRefMove();
  m_feedback.m_ftdFiltered = KDL::Wrench::Zero();
  m_syncPath.m_toolFrame = tool;
  // Takes the member, not the argument, so the synchronisation works in the same exchanged frame
  // as the contact wrench.
  m_syncPath.m_fcFrame = static_cast<FcFrame>(m_fcFrame);
  m_syncPath.m_wobjFrame = wobj;
  m_active = true;
  return true;
}

// Keeps mode, frames and m_framesSwapped. Latched synchronisation errors also survive, so the
// cause of a stop can still be read until ResetSupvStatus.
void ForceControl::FcDeact() {
  m_active = false;
  m_syncPath.ResetCompliant();
  m_syncPath.ResetAdmittance();
  m_syncPath.ResetForceTrack();
  m_feedback.m_ftdFiltered = KDL::Wrench::Zero();
  m_refMove.StopMove();
  m_sensor.m_constBiasOn = false;
  // The synchronisation-only mode reads these twists without recomputing them, so old values would
  // carry into the next activation.
  m_refMoveTwist = m_tcpTwistWobj = m_velFeedback = m_posFeedback = KDL::Twist::Zero();
  m_ftRef = m_ftContact = KDL::Wrench::Zero();
  m_refMove.ResetRefMove();
  m_condition.ResetCondState();
}

bool ForceControl::GetSupvState() {
  return RunSupervision() && !m_syncErrorOdd && !m_syncErrorEven;
}

// Reports one code, the first failure in this fixed order: with force and position both violated
// the result is 1, not 3. Synchronisation errors show only when all six supervised quantities
// hold.
int ForceControl::GetFcSupvErrorCode() {
  RunSupervision();
  const FcCondStatus& s = m_supvStatus;
  int code = FC_SUPV_OK;
  if (!s.force) {
    code = FC_SUPV_FORCE;
  } else if (!s.torque) {
    code = FC_SUPV_TORQUE;
  } else if (!s.pos) {
    code = FC_SUPV_POS;
  } else if (!s.orient) {
    code = FC_SUPV_ORIENT;
  } else if (!s.line_speed) {
    code = FC_SUPV_LINE_SPEED;
  } else if (!s.orient_speed) {
    code = FC_SUPV_ORIENT_SPEED;
  } else if (m_syncErrorOdd) {
    code = FC_SUPV_SYNC_SINGULAR;
  } else if (m_syncErrorEven) {
    code = FC_SUPV_SYNC_LIMIT;
  }
  m_supvErrorCode = code;
  return code;
}

// False is the failing value, so the flags read as violated until the next evaluation overwrites
// them.
void ForceControl::ResetSupvStatus() {
  m_supvStatus.force = m_supvStatus.torque = m_supvStatus.pos = false;
  m_supvStatus.orient = m_supvStatus.line_speed = m_supvStatus.orient_speed = false;
  m_syncErrorOdd = m_syncErrorEven = false;
  m_syncResult = 0;
  m_supervision.ResetSupvStatus();
}

// The frame is meant as the caller sees it, so the swap is applied here, unlike in
// ContactInForceFrame. The result goes to out alone and m_ftContact is kept; an unknown frame
// returns -1 without writing out.
int ForceControl::GetSupvFTExt(FcFrame frame, KDL::Wrench& out) {
  int eff;
  if (frame == FC_FRAME_WORLD) {
    eff = FC_FRAME_WORLD;
  } else if (frame == FC_FRAME_WOBJ) {
    eff = m_framesSwapped ? FC_FRAME_TOOL : FC_FRAME_WOBJ;
  } else if (frame == FC_FRAME_TOOL) {
    eff = m_framesSwapped ? FC_FRAME_WOBJ : FC_FRAME_TOOL;
  } else {
    std::cout << "Wrong fcframe_type!!!" << std::endl;
    return -1;
  }
  if (eff == FC_FRAME_WORLD) {
    m_sensor.GetContactFtInInWorld(m_ftRaw, m_q, out);
  } else if (eff == FC_FRAME_WOBJ) {
    m_sensor.GetContactFtInWobj(m_ftRaw, m_q, out);
  } else {
    m_sensor.GetContactFtInTcp(m_ftRaw, m_q, out);
  }
  return 0;
}

// Tolerates short failures by counting consecutive failing calls. With the default maximum of 5,
// the first five return true and the sixth returns false; one passing call sets the count back to
// 0. A maximum of 0 tolerates none, and a negative one makes every call return false.
bool ForceControl::GetFcCondStatus(bool stop) {
  m_stopRefOnSupv = stop;
  m_condition.GetCondState(m_states, m_condStatus);
  const FcCondStatus& s = m_condStatus;
  if (AllSix(s) && s.spare) {
    m_condCount = 0;
    return m_condCountMax >= 0;
  }
  m_condCount += 1;
  return m_condCountMax >= m_condCount;
}

bool ForceControl::GetStatus(const FcCondStatus& s) const { return AllSix(s); }

int ForceControl::CollectTestData() {
  TestData& d = m_testData;
  d.fc_enable = m_active ? 1 : 0;
  d.mode = m_mode;
  d.fctime = m_fcTime;
  d.fcframe = m_fcFrame;
  d.refmoveframe[0] = m_refMoveFrame.p.x();
  d.refmoveframe[1] = m_refMoveFrame.p.y();
  d.refmoveframe[2] = m_refMoveFrame.p.z();
  for (int r = 0; r < 3; ++r) {
    // Row-major after the three position values: row 1, column 2 lands at index 3 + 3 + 2 = 8.
    for (int c = 0; c < 3; ++c) d.refmoveframe[3 + 3 * r + c] = m_refMoveFrame.M(r, c);
  }
  Put6(d.ft_raw, m_ftRaw);
  Put6(d.ft_d, m_ftRef);
  Put6(d.ft_fb, m_ftContact);
  Put6(d.pos_fb, m_posFeedback);
  Put6(d.vel_fb, m_velFeedback);
  Put6(d.refmove, m_refMoveTwist);
  PutJoints(d.jnt_pos_current, m_q);
  PutJoints(d.jnt_pos_planned, m_qPlanned);
  PutJoints(d.jnt_pos_cmd, m_qCmd);
  // Source and destination arrays are paired by index, end conditions first and supervision
  // second; the flag order below is part of the record's layout.
  const FcCondStatus* src[2] = {&m_condStatus, &m_supvStatus};
  int32_t* dst[2] = {d.condstatus, d.supvstatus};
  for (int k = 0; k < 2; ++k) {
    dst[k][0] = bool2int(src[k]->force);
    dst[k][1] = bool2int(src[k]->torque);
    dst[k][2] = bool2int(src[k]->pos);
    dst[k][3] = bool2int(src[k]->orient);
    dst[k][4] = bool2int(src[k]->line_speed);
    dst[k][5] = bool2int(src[k]->orient_speed);
  }
  return bool2int(m_supvStatus.orient_speed);
}

void ForceControl::WriteCurrentPos() const { WriteJointPositions(m_q.data.data(), m_jointNum); }

void ForceControl::WriteCurrentPose() const { WritePose(m_states.pose); }

void ForceControl::WriteJointPositions(const double* q, unsigned count) {
  std::cout << "Joint Position:" << std::endl;
  for (unsigned i = 0; i < count; ++i) std::cout << q[i] << ", ";
  std::cout << std::endl;
}

void ForceControl::WritePose(const KDL::Frame& p) {
  double r, pi, y;
  // Fixed-axis roll, pitch and yaw, in radians.
  p.M.GetRPY(r, pi, y);
  std::cout << "Cart Pose:" << std::endl;
  std::cout << "pos: " << p.p.x() << ", " << p.p.y() << ", " << p.p.z() << std::endl;
  std::cout << "rot: " << r << ", " << pi << ", " << y << std::endl;
}

// The caller must have checked that joints holds at least the joint count. The product matches the
// one in GetFcStates, so the result compares directly with the supervised pose. It uses the frames
// in force at the call, so set tool and work object first; a later change does not move a
// reference already stored.
KDL::Frame ForceControl::ToolPoseAt(const std::vector<double>& joints) {
  KDL::JntArray q(m_jointNum);
  for (unsigned i = 0; i < m_jointNum; ++i) q(i) = joints[i];
  KDL::Frame flange;
  m_fkPos.JntToCart(q, flange, -1);
  return m_wobjFrame.Inverse() * m_worldToBase * flange * m_toolFrame;
}

void ForceControl::SetFcSupvPosBox(const KDL::Frame& f, const FcBoxVol& b) {
  m_supervision.SetFcSupvPosFrame(f);
  m_supervision.SetFcSupvPos(b);
}

void ForceControl::SetFcSupvPosSphere(const KDL::Frame& f, const FcSphereVol& s) {
  m_supervision.SetFcSupvPosFrame(f);
  m_supervision.SetFcSupvPos(s);
}

void ForceControl::SetFcSupvPosCylinder(const KDL::Frame& f, const FcCylinderVol& c) {
  m_supervision.SetFcSupvPosFrame(f);
  m_supervision.SetFcSupvPos(c);
}

void ForceControl::SetFcSupvOrient(const KDL::Frame& f, const FcOrient& o) {
  m_supervision.SetFcSupvOrientFrame(f);
  m_supervision.SetFcSupvOrient(o);
}

// Takes the reference orientation from a joint position; too few joints return false and leave the
// supervision unchanged.
bool ForceControl::SetFcSupvOrient(const std::vector<double>& joints, const FcOrient& o) {
  if (joints.size() < m_jointNum) return false;
  SetFcSupvOrient(ToolPoseAt(joints), o);
  return true;
}

void ForceControl::FcCondPosBox(const KDL::Frame& f, FcBoxVol b) {
  m_condition.SetFcCondPosFrame(f);
  m_condition.SetFcCondPos(b);
}

void ForceControl::FcCondPosSphere(const KDL::Frame& f, FcSphereVol s) {
  m_condition.SetFcCondPosFrame(f);
  m_condition.SetFcCondPos(s);
}

void ForceControl::FcCondPosCylinder(const KDL::Frame& f, FcCylinderVol c) {
  m_condition.SetFcCondPosFrame(f);
  m_condition.SetFcCondPos(c);
}

void ForceControl::FcCondOrient(const KDL::Frame& f, const FcOrient& o) {
  m_condition.SetFcCondOrientFrame(f);
  m_condition.SetFcCondOrient(o);
}

// The end-condition counterpart of the joint-based SetFcSupvOrient, with the same size check and
// dependence on the current frames.
bool ForceControl::FcCondOrient(const std::vector<double>& joints, const FcOrient& o) {
  if (joints.size() < m_jointNum) return false;
  FcCondOrient(ToolPoseAt(joints), o);
  return true;
}

void ForceControl::FcCalib(const FcLoadData& load) {
  m_sensor.m_loadMass = load.mass;
  m_sensor.m_loadCog = load.cog;
  m_sensor.m_constBiasOn = false;
}

// Calibration needs q with exactly the joint count; otherwise only the switch changes. FcCalib and
// FcDeact turn the switch off again.
void ForceControl::FcCalibConstBias(const KDL::Wrench& raw, const KDL::JntArray& q) {
  m_sensor.m_constBiasOn = true;
  if (q.rows() == m_jointNum) m_sensor.CalibSensorError(raw, q);
}

}  // namespace Control
