// Pendant commands of positions and manual motion: the active unit, positions, jog
// settings, jogging and posture moves, joint tests, the home record and the Euler
// convention of displayed orientations.

#include <glog/logging.h>

#include <cmath>
#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "channel/robot/channel_control.h"
#include "compiler/system_symbol_manager.h"
#include "model/quaternion.h"
#include "model/robot_model.h"
#ifdef VARNOS_SIX_AXIS
#include "model/track_model.h"
#endif
#include "network/hmi_handler_util.h"
#include "network/hmi_position.h"

namespace hmi {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kLimitTolerance = 1e-10;
constexpr int kHomeWireSize = 140;

bool SetActiveMU(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t index = Field<int32_t>(cmd, 0);
  // The pendant chooses among the units; it never leaves the controller without one (every
  // command but this one needs it, and nothing else chooses one again).
  if (index < 0) {
    LOG(ERROR) << "HMI_SET_ACTIVE_MU: unit index " << index << " refused, the active unit stays";
    return s.Err(cmd), false;
  }
  return ChannelControl::Instance()->SetActiveMU(index) ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

bool GetPosition(RobotServerSocket& s, const HMICmd& cmd, int) {
  Position position = ZeroPosition();
  if (s.Peers().m_get_position_caller.ready()) s.Peers().m_get_position_caller(position);
  return ReplyValue(s, cmd, 9, 0, position);
}

bool GetProgPosition(RobotServerSocket& s, const HMICmd& cmd, int) {
  Position position = ZeroPosition();
  if (s.Peers().m_get_prog_position_caller.ready())
    s.Peers().m_get_prog_position_caller(Field<int32_t>(cmd, 0), Field<int32_t>(cmd, 4), position);
  return ReplyValue(s, cmd, 10, 0, position);
}

bool GetMonitorPosition(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  Position position = ZeroPosition();
  if (s.Peers().m_get_monitor_position_caller.ready()) s.Peers().m_get_monitor_position_caller(position);
  AdjustMonitorPosition(position, s.Peers().m_track_enable_signal.get(), robot_type);
  return ReplyValue(s, cmd, 229, 0, position);
}

bool GetMechUnits(RobotServerSocket& s, const HMICmd& cmd, int) {
  ChannelControl* channel = ChannelControl::Instance();
  std::vector<MechanicalUnit::MechUnit> units(channel->GetMUNum());
  for (int i = 0; i < channel->GetMUNum(); ++i) {
    MechanicalUnit* mu = channel->GetMU(i);
    if (mu) mu->GetInfo(units[i]);
  }
  s.SendResponse(cmd.tag, 11, 0, units.data(), static_cast<int>(units.size() * sizeof(MechanicalUnit::MechUnit)));
  return true;
}

// Reads `read` measured joints of `mu`: zeros when the unit cannot fill them (no sample
// yet, or a sample of another length), which the joint tests then test.
KDL::JntArray MeasuredJoints(MechanicalUnit& mu, unsigned read) {
  KDL::JntArray q(read);
  if (!mu.GetJntPosition(q)) SetToZero(q);
  return q;
}

// The first `n` values of `q`.
KDL::JntArray FirstJoints(const KDL::JntArray& q, unsigned n) {
  KDL::JntArray first(n);
  for (unsigned i = 0; i < n; ++i) first(i) = q(i);
  return first;
}

bool IsSingular(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  const JointTestSize size = JointTestSizeFor(s.Peers().m_track_enable_signal.get(), robot_type);
  uint8_t singular = 0;
  MechanicalUnit* mu = ChannelControl::Instance()->GetActiveMU();
  if (size.tested > 0 && mu) {
    KDL::JntArray tested = FirstJoints(MeasuredJoints(*mu, size.read), size.tested);
    singular = mu->IsSingular(tested) ? 1 : 0;
  }
  return ReplyValue(s, cmd, 71, cmd.arg, singular);
}

// The track model of the unit's group, when the group holds one.
Model::MechUnitModel* TrackModelOf(MechanicalUnit& mu) {
#ifdef VARNOS_SIX_AXIS
  return dynamic_cast<Model::TrackModel*>(mu.GetTrackModel());
#else
  return mu.GetTrackModel();
#endif
}

// Whether a measured joint of the unit lies on or beyond its limits narrowed by the
// tolerance.
bool JointsOverRange(MechanicalUnit& mu, Model::MechUnitModel& model, bool track, int robot_type) {
  const JointTestSize size = JointTestSizeFor(track, robot_type);
#ifndef VARNOS_SIX_AXIS
  if (size.tested == 0) return false;  // no joint count defined for the type: nothing tested
#endif
  const KDL::JntArray measured = MeasuredJoints(mu, size.read);
  unsigned index = 0;
  if (!model.IsJntPosWithinLimits(FirstJoints(measured, size.tested), index, kLimitTolerance)) return true;
  if (track) {
    Model::MechUnitModel* rail_model = TrackModelOf(mu);
    if (!rail_model) return false;
    KDL::JntArray rail(1);
    rail(0) = measured(6);
    return !rail_model->IsJntPosWithinLimits(rail, index, kLimitTolerance);
  }
#ifndef VARNOS_SIX_AXIS
  if (size.read == 4) {  // the fourth axis lies outside the chain
    const Model::JointModel& fourth = model.GetExternalJoint();
    const double v = measured(3);
    return !(v > fourth.limits.pos_min + kLimitTolerance && v < fourth.limits.pos_max - kLimitTolerance);
  }
#endif
  return false;
}

bool IsJointOverRange(RobotServerSocket& s, const HMICmd& cmd, int robot_type) {
  MechanicalUnit* mu = ChannelControl::Instance()->GetActiveMU();
  Model::MechUnitModel* model = mu ? mu->GetRobotModel() : nullptr;
  const bool track = s.Peers().m_track_enable_signal.get();
  const uint8_t over = model && JointsOverRange(*mu, *model, track, robot_type) ? 1 : 0;
  return ReplyValue(s, cmd, 203, cmd.arg, over);
}

// Stores an integer system variable through the global symbol manager and only then
// takes the value into the variable; false, nothing changed, when it is missing or not
// stored.
bool StoreInt(const char* name, int32_t value) {
  SymbolRecord* r = Variable(name);
  VariableChange change;
  if (!r || !SetScalar(change.Edit(*r), value)) {
    LOG(ERROR) << "system variable " << name << " not found";
    return false;
  }
  if (SaveGlobal(change)) return true;
  LOG(ERROR) << "Save " << name << " failed";
  return false;
}

bool SetManuPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  const int32_t value = Field<int32_t>(cmd, 0);
  LOG(INFO) << "Recv HMI set run para cmd, para type[" << cmd.arg << "]";
  switch (cmd.arg) {
    case 0:
    case 1: {
      const bool tool = cmd.arg == 0;
      LOG(INFO) << (tool ? "Set current tool coordinate, Tool ID[" : "Set current wobj Coordinate, Tool ID[") << value
                << "]";
      // The robot judges the id (one it has no tool or work object of is refused, and
      // nothing is stored); a taken one is stored, and one that cannot be stored gives the
      // robot back the one it had, as the next start would.
      auto& caller = tool ? p.m_set_tool_caller : p.m_set_wobj_caller;
      RTT::Attribute<int>& current = tool ? p.m_tool_id : p.m_wobj_id;
      if (!caller.ready() || !current.ready()) return s.Err(cmd), false;
      const int before = current.get();
      if (!caller(value)) return s.Err(cmd), false;
      if (!StoreInt(tool ? "TOOL_ID" : "WOBJ_ID", value)) {
        caller(before);
        return s.Err(cmd), false;
      }
      s.Ack(cmd);
      if (Host().sync) Host().sync();
      return true;
    }
    case 3:
      LOG(INFO) << "Set jog ref coordinate, Coordinate Idx[" << value << "]";
      if (!StoreInt("COORDINATE_SYSTEM_TYPE", value)) return s.Err(cmd), false;
      if (p.m_set_frame_jog_caller.ready()) p.m_set_frame_jog_caller(value);
      break;
    case 4:
      LOG(INFO) << "Set display ref coordinate, Coordinate Idx[" << value << "]";
      if (p.m_set_frame_display_caller.ready()) p.m_set_frame_display_caller(value);
      break;
    case 5:
      if (!StoreInt("AXIS_MODE", value)) return s.Err(cmd), false;
      if (p.m_set_axis_mode_caller.ready()) p.m_set_axis_mode_caller(value);
      break;
    case 6:
      LOG(INFO) << "steppingRate=" << value;
      if (p.m_set_step_override_caller.ready()) p.m_set_step_override_caller(value);
      break;
    case 7:
      LOG(INFO) << "Set jog speed percent, Percent[" << value << "]";
      if (p.m_set_jog_percent_caller.ready()) p.m_set_jog_percent_caller(value);
      break;
    default:
      break;
  }
  return s.Ack(cmd), true;
}

bool GetManuPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  ManuParaCfg cfg;
  if (s.Peers().m_get_manu_para_caller.ready()) s.Peers().m_get_manu_para_caller(cfg);
  return ReplyValue(s, cmd, 20, 0, cfg);
}

bool StartJog(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t axis = Field<int32_t>(cmd, 0);
  LOG(INFO) << "Start JOG, direction[" << cmd.arg << "], axisNO[" << axis << "]";
  const Direction direction = cmd.arg == 0 ? DIRECTION_POSITIVE : DIRECTION_NEGATIVE;
  const int result = s.Peers().m_jog_start_caller.ready() ? s.Peers().m_jog_start_caller(direction, axis) : -1;
  const uint16_t refusal = JogRefusal(result);
  if (refusal == 0) return s.Ack(cmd), true;
  return s.Err(cmd, refusal), false;
}

bool StopJog(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "JOG finish, stop JOG...";
  if (s.Peers().m_jog_stop_caller.ready()) s.Peers().m_jog_stop_caller();
  return s.Ack(cmd), true;
}

bool StartGesture(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI start run to spec gesture command";
  const int result = s.Peers().m_quick_tune_start_caller.ready() ? s.Peers().m_quick_tune_start_caller(cmd.arg) : -1;
  if (result == 0) return s.Ack(cmd), true;
  return s.Err(cmd, static_cast<uint16_t>(result & 0xffff)), false;
}

bool StopGesture(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI stop run to spec gesture command";
  if (s.Peers().m_quick_tune_stop_caller.ready()) s.Peers().m_quick_tune_stop_caller();
  return s.Ack(cmd), true;
}

bool SetHomeStatus(RobotServerSocket& s, const HMICmd& cmd, int) {
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  HomeRecordData home = symbols->GetHomeRecordData();
  home.m_homeEnable = cmd.data[0] != 0;
  if (!symbols->UpDateHomeRecordData(home)) {
    LOG(ERROR) << "Set Home enable  failed, update database failed";
    return s.Err(cmd), false;
  }
  if (Host().sync) Host().sync();
  return s.Ack(cmd), true;
}

bool GetHomeStatus(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint8_t enabled = SystemSymbolManager::Instance()->GetHomeRecordData().m_homeEnable ? 1 : 0;
  return ReplyValue(s, cmd, 259, 0, enabled);
}

bool SetHomeRecord(RobotServerSocket& s, const HMICmd& cmd, int) {
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  HomeRecordData home = symbols->GetHomeRecordData();
  HomeFromWire(cmd.data, home);
  home.m_homeDataState = true;
  if (!symbols->UpDateHomeRecordData(home)) {
    LOG(ERROR) << "Set Home data failed, update database failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool GetHomeRecord(RobotServerSocket& s, const HMICmd& cmd, int) {
  char wire[kHomeWireSize];
  HomeToWire(SystemSymbolManager::Instance()->GetHomeRecordData(), wire);
  s.SendResponse(cmd.tag, 261, cmd.arg, wire, sizeof(wire));
  return true;
}

bool SetEulerOrder(RobotServerSocket& s, const HMICmd& cmd, int) {
  const uint32_t type = Field<uint32_t>(cmd, 0);
  LOG(INFO) << "Setting change, euler type[" << type << "] changed";
  if (type > 1) {
    LOG(ERROR) << "Set euler type failed,value invalid";
    return s.Err(cmd), false;
  }
  SymbolRecord* r = Variable("EULER_SEQUENCE");
  VariableChange change;
  if (!r || !SetScalar(change.Edit(*r), static_cast<int32_t>(type))) {
    LOG(ERROR) << "Set euler type failed";
    return s.Err(cmd), false;
  }
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Save euler type to database failed";
    return s.Err(cmd), false;
  }
  s.Peers().m_euler_type.set(static_cast<int>(type));
  return s.Ack(cmd), true;
}

bool GetEulerOrder(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t type = s.Peers().m_euler_type.get();
  return ReplyValue(s, cmd, 249, 0, type);
}

bool EulerToQuaternion(RobotServerSocket& s, const HMICmd& cmd, int) {
  const double a = Field<double>(cmd, 0) * kDegToRad, b = Field<double>(cmd, 8) * kDegToRad,
               c = Field<double>(cmd, 16) * kDegToRad;
  const Model::Quaternion q(EulerRotation(s.Peers().m_euler_type.get(), a, b, c));
  const double out[4] = {q.m_w, q.m_v.x(), q.m_v.y(), q.m_v.z()};
  s.SendResponse(cmd.tag, 262, 0, out, sizeof(out));
  return true;
}

bool QuaternionToEuler(RobotServerSocket& s, const HMICmd& cmd, int) {
  const Model::Quaternion q(Field<double>(cmd, 0), Field<double>(cmd, 8), Field<double>(cmd, 16),
                            Field<double>(cmd, 24));
  double angles[3] = {0, 0, 0};
  RotationAngles(s.Peers().m_euler_type.get(), q.ToRotation(), angles);
  for (double& v : angles) v *= kRadToDeg;
  s.SendResponse(cmd.tag, 263, 0, angles, sizeof(angles));
  return true;
}

}  // namespace

void RegisterPositionHandlers() {
  RegisterHandler(6, SetActiveMU, 4);
  RegisterHandler(9, GetPosition);
  RegisterHandler(10, GetProgPosition, 8);
  RegisterHandler(11, GetMechUnits);
  RegisterHandler(19, SetManuPara, 4);
  RegisterHandler(20, GetManuPara);
  RegisterHandler(21, StartJog, 4);
  RegisterHandler(22, StopJog);
  RegisterHandler(71, IsSingular);
  RegisterHandler(203, IsJointOverRange);
  RegisterHandler(207, StartGesture);
  RegisterHandler(208, StopGesture);
  RegisterHandler(229, GetMonitorPosition);
  RegisterHandler(248, SetEulerOrder, 4);
  RegisterHandler(249, GetEulerOrder);
  RegisterHandler(258, SetHomeStatus, 1);
  RegisterHandler(259, GetHomeStatus);
  RegisterHandler(260, SetHomeRecord, kHomeWireSize);
  RegisterHandler(261, GetHomeRecord);
  RegisterHandler(262, EulerToQuaternion, 24);
  RegisterHandler(263, QuaternionToEuler, 32);
}

}  // namespace hmi
