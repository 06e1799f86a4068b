// Pendant commands of the supervision functions: load and dynamic identification and
// their results, path collision detection, cooperative speed limiting, and the force
// control settings, switch and sensor monitor.

#include <glog/logging.h>

#include <cstddef>
#include <cstring>
#include <string>

#include <rtt/OperationCaller.hpp>

#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/ontology_para_manager.h"
#include "network/hmi_handler_util.h"
#include "network/hmi_settings.h"

namespace hmi {
namespace {

#pragma pack(push, 4)
// Cooperative input of one level: the digital input and the speed limit it applies.
struct CooperativeInput {
  // With 4-byte packing the int32_t takes bytes 0 to 3 and the double bytes 4 to 11, 12 in all.
  // Natural alignment would, on common 64-bit platforms, move the double to byte 8 and grow the
  // record to 16.
  int32_t di_id;
  double speed_limit;
};
#pragma pack(pop)
// These asserts stop the build when a changed member or packing alters the size of a record
// exchanged with the pendant.
static_assert(sizeof(CooperativeInput) == 12, "cooperative input record is 12 bytes");
static_assert(sizeof(ForceSensorMonitorData) == 48, "force sensor monitor record is 48 bytes");

bool StartLoadIdent(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Get HMI_START_LOAD_IDENT Command ext[" << cmd.arg << "]";
  auto& start = s.Peers().m_start_load_ident_caller;
  // The readiness test comes first, so the short circuit keeps an unconnected operation from being
  // called. A missing operation and a refused start end in the same error reply.
  if (!start.ready() || !start(cmd.arg)) {
    LOG(ERROR) << "Start Load Identify failed";
    // The comma expression calls Err first and then yields false, so reply and result fit in one
    // return. The handlers below use the same form, with Ack and true for success.
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool StartDynamicIdent(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Receive HMI_START_DYNAMIC_IDENT Command ExtCmd:" << cmd.arg;
  // Only arg 1 carries a warm-up time, and the registration of this command gives no size, so the
  // length is tested here before the field is read. With arg 1 and 3 bytes the command is refused;
  // with arg 0 and no bytes it goes on with a warm-up of 0.
  if (cmd.arg == 1 && cmd.len < 4) return s.Err(cmd), false;
  const int32_t warm_up = cmd.arg == 1 ? Field<int32_t>(cmd, 0) : 0;
  LOG(INFO) << "动力学辨识预热时间:[" << warm_up << "]";
  // The event is reported before the start is attempted, so it also appears for a start that then
  // fails.
  ReportEvent("10321", kSourceIdentification);
  HmiPeers& p = s.Peers();
  if (!p.m_start_dynamic_ident.ready() || !p.m_start_dynamic_ident(cmd.arg, warm_up)) {
    LOG(ERROR) << "Start dynmaic ident failed";
    return s.Err(cmd), false;
  }
  // The duration is read only after a successful start. When its caller is not ready, 0.0 is sent,
  // and the command still counts as successful because identification has already been started.
  const double duration =
      p.m_get_dynamic_ident_mode_duration_caller.ready() ? p.m_get_dynamic_ident_mode_duration_caller() : 0.0;
  return ReplyValue(s, cmd, 116, cmd.arg, duration);
}

bool SaveDynamicIdentResult(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool keep = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, dynamic ident res save or not:" << (keep ? 1 : 0);
  auto& save = s.Peers().m_save_ident_dync_params;
  // The save operation is needed only when the result is to be kept. A zero byte skips both the
  // readiness test and the save, and then takes the same sync and positive reply.
  if (keep && (!save.ready() || !save())) {
    LOG(ERROR) << "Save dynmaic ident data failed";
    return s.Err(cmd), false;
  }
  Host().sync();
  return s.Ack(cmd), true;
}

bool GetLastDynamicIdentifyTime(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::string time = OntologyParaManager::Instance()->GetDynamicidentifyLastTime();
  // The text goes out as bare characters with its length and no terminating null, so the receiver
  // has to rely on the length. An empty string gives a reply with no data.
  s.SendResponse(cmd.tag, 247, 0, time.data(), static_cast<int>(time.size()));
  return true;
}

// --- collision detection -------------------------------------------------------------

CollisionDetectionPara* CollisionParams() {
  // The caller gets a plain pointer that it must not delete and that can be null. Handlers change
  // a copy of the record, not the record behind this pointer.
  return CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams().get();
}

// Stores a changed copy of the manager's record, which the manager takes only once it is
// stored; false (logged) when it failed.
bool StoreCollisionParams(const CollisionDetectionPara& params, const char* failed_log) {
  if (CollisionDetectionParaManager::Instance()->UpdateParams(params)) return true;
  LOG(ERROR) << failed_log;
  return false;
}

// One field of the collision detection record as the pendant reads and writes it.
template <class Wire>
struct CollisionField {
  // Number of the get command, used again as the number of its reply. It has to match the number
  // under which the getter is registered at the end of the file.
  uint16_t get_id;
  Wire CollisionDetectionPara::*path;  // the field (of program motion where arg selects)
  Wire CollisionDetectionPara::*jog;   // the jogging field, or null when arg does not select
  const char* get_failed;
  const char* set_failed;
};

// The field the arg selects: the path field for arg 0, the jog field for arg 1; null
// for another arg of a field with both.
template <class Wire>
Wire CollisionDetectionPara::*Selected(const CollisionField<Wire>& f, uint16_t arg) {
  // A field without a jog member ignores arg, so arg 5 still gives the path member. For a field
  // with both, arg 5 gives null and the callers refuse the command.
  if (!f.jog) return f.path;
  return arg == 0 ? f.path : arg == 1 ? f.jog : nullptr;
}

// Shared body of the getters described by a CollisionField. The member pointer picks the value
// from the manager's current record, and Wire fixes the type that is sent.
template <class Wire>
bool GetCollisionField(RobotServerSocket& s, const HMICmd& cmd, const CollisionField<Wire>& f) {
  CollisionDetectionPara* params = CollisionParams();
  auto member = Selected(f, cmd.arg);
  if (!params || !member) {
    LOG(ERROR) << f.get_failed;
    return s.Err(cmd), false;
  }
  // A field with two members returns the arg, so the pendant can tell path from jog; a single
  // field answers with 0 whatever arg was sent.
  return ReplyValue(s, cmd, f.get_id, f.jog ? cmd.arg : 0, params->*member);
}

// Shared body of the simple setters. It sends the reply itself on every path, so a caller must not
// reply again, whether the result is true or false.
template <class Wire>
bool SetCollisionField(RobotServerSocket& s, const HMICmd& cmd, const CollisionField<Wire>& f, Wire value) {
  CollisionDetectionPara* params = CollisionParams();
  auto member = Selected(f, cmd.arg);
  if (!params || !member) return s.Err(cmd), false;
  // Editing a copy leaves the manager's record as it was if storing fails, and carries the other
  // fields over unchanged.
  CollisionDetectionPara changed = *params;
  changed.*member = value;
  if (!StoreCollisionParams(changed, f.set_failed)) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

// Each of these tables holds the number of its get command; the matching set command is registered
// one higher, here 126 and 127.
const CollisionField<bool> kDetectionState = {126, &CollisionDetectionPara::state_path,
                                              &CollisionDetectionPara::state_jog,
                                              "HMI_GET_COLLISION_DETECTION_STATE failed",
                                              "Set Collision Detection Params failed"};
// The null jog member marks a field that exists once for both kinds of motion, which also makes
// arg irrelevant.
const CollisionField<int32_t> kSupervisionMax = {130, &CollisionDetectionPara::supervision_max_level, nullptr,
                                                 "HMI_GET_MOTION_SUPERVISION_MAX_LEVEL failed",
                                                 "Set Collision Detection Params failed"};
const CollisionField<double> kMemoryTime = {132, &CollisionDetectionPara::memory_time, nullptr,
                                            "HMI_GET_COLLISION_DETECTION_MEMORY failed",
                                            "HMI_SET_COLLISION_DETECTION_MEMORY failed"};
const CollisionField<int32_t> kBackspaceMotor = {134, &CollisionDetectionPara::backspace_motor_state, nullptr,
                                                 "HMI_GET_MOTOR_STATE_AFTER_BAKCSPACING failed",
                                                 "HMI_SET_MOTOR_STATE_AFTER_BAKCSPACING failed"};
const CollisionField<bool> kAutoRestart = {136, &CollisionDetectionPara::auto_restart_state, nullptr,
                                           "HMI_GET_AUTO_RESTART_SWITCH_STATE_AFTER_COLLISION failed",
                                           "HMI_SET_AUTO_RESTART_SWITCH_STATE_AFTER_COLLISION failed"};
const CollisionField<double> kRecoveryTime = {138, &CollisionDetectionPara::recovery_time, nullptr,
                                              "HMI_GET_RECOVERY_TIME_AFTER_COLLISION failed",
                                              "HMI_SET_RECOVERY_TIME_AFTER_COLLISION failed"};

bool GetDetectionState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return GetCollisionField(s, cmd, kDetectionState);
}

// This setter does not use SetCollisionField, because that would send the positive reply before
// the running detection had been switched and the event reported.
bool SetDetectionState(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool on = Field<uint8_t>(cmd, 0) != 0;
  if (cmd.arg == 0) {
    LOG(INFO) << "Setting change, change Path collion detection state[" << (on ? 1 : 0) << "]";
  } else if (cmd.arg == 1) {
    LOG(INFO) << "Change JOG collion detection state[" << (on ? 1 : 0) << "]";
  } else {
    // Refusing other args here is what allows the later choices to treat everything that is not 0
    // as jog.
    LOG(ERROR) << "HMI_SET_COLLISION_DETECTION_STATE failed";
    return s.Err(cmd), false;
  }
  CollisionDetectionPara* params = CollisionParams();
  if (!params) return s.Err(cmd), false;
  CollisionDetectionPara changed = *params;
  (cmd.arg == 0 ? changed.state_path : changed.state_jog) = on;
  if (!StoreCollisionParams(changed, kDetectionState.set_failed)) return s.Err(cmd), false;
  // Stored: the detection follows, and a switched-off one is reported.
  if (cmd.arg == 0) {
    // Only the path switch is passed to a running operation. If that is not ready the stored state
    // still stands and the command succeeds.
    auto& enable = s.Peers().m_set_path_detect_enable;
    if (enable.ready()) enable(on);
    if (!on) ReportEvent("10022", kSourcePathCollision);
  } else if (!on) {
    ReportEvent("10021", kSourceJogCollision);
  }
  return s.Ack(cmd), true;
}

bool GetDetectionLevel(RobotServerSocket& s, const HMICmd& cmd, int) {
  CollisionDetectionPara* params = CollisionParams();
  // The arg is checked before the record, since the choices below would otherwise take arg 2 for
  // the jog level.
  if (cmd.arg > 1) {
    LOG(ERROR) << "HMI_GET_COLLISION_DETECTION_LEVEL failed";
    return s.Err(cmd), false;
  }
  if (!params) {
    LOG(ERROR) << (cmd.arg == 0 ? "HMI_GET_COLLISION_DETECTION_LEVEL_path failed"
                                : "HMI_GET_COLLISION_DETECTION_LEVEL_jog failed");
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 128, cmd.arg, cmd.arg == 0 ? params->level_path : params->level_jog);
}

// The component limits a level above the highest accepted one itself.
bool SetDetectionLevel(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t level = Field<int32_t>(cmd, 0);
  CollisionDetectionPara* params = CollisionParams();
  if (cmd.arg > 1 || !params) {
    LOG(ERROR) << " HMI_SET_COLLISION_DETECTION_LEVEL cmd_extension failed";
    return s.Err(cmd), false;
  }
  // As with the other setters, the level is changed in a copy, so path and jog levels stay
  // independent: arg 0 with level 80 alters level_path and keeps level_jog.
  CollisionDetectionPara changed = *params;
  (cmd.arg == 0 ? changed.level_path : changed.level_jog) = level;
  if (!StoreCollisionParams(changed, cmd.arg == 0 ? "HMI_SET_COLLISION_DETECTION_LEVEL_path failed"
                                                  : "HMI_SET_COLLISION_DETECTION_STATE_jog failed")) {
    return s.Err(cmd), false;
  }
  // The path level is handed on after it has been stored, so a failed store leaves the running
  // level alone. A jog level is stored without a call to a peer.
  if (cmd.arg == 0) {
    auto& set = s.Peers().m_set_path_detect_level;
    if (set.ready()) set(level);
  }
  return s.Ack(cmd), true;
}

bool GetSupervisionMax(RobotServerSocket& s, const HMICmd& cmd, int) { return GetCollisionField(s, cmd, kSupervisionMax); }
bool SetSupervisionMax(RobotServerSocket& s, const HMICmd& cmd, int) {
  return SetCollisionField(s, cmd, kSupervisionMax, Field<int32_t>(cmd, 0));
}
bool GetMemoryTime(RobotServerSocket& s, const HMICmd& cmd, int) { return GetCollisionField(s, cmd, kMemoryTime); }

// The running component takes the stored memory time at once.
bool SetMemoryTime(RobotServerSocket& s, const HMICmd& cmd, int) {
  const double seconds = Field<double>(cmd, 0);
  // The eight bytes from the pendant can form any bit pattern, including NaN or infinity. Such a
  // value is refused before it can reach the stored record.
  if (!AllFinite(&seconds, 1)) {
    LOG(ERROR) << kMemoryTime.set_failed;
    return s.Err(cmd), false;
  }
  // SetCollisionField has already sent the error or the acknowledgement, so this handler only
  // passes the result on.
  if (!SetCollisionField(s, cmd, kMemoryTime, seconds)) return false;
  auto& set = s.Peers().m_set_collision_buffer_caller;
  // The value is read back from the manager, so the component gets what is now held there. The
  // successful store above has already shown that a record exists.
  if (set.ready()) set(CollisionParams()->memory_time);
  return true;
}
bool GetBackspaceMotor(RobotServerSocket& s, const HMICmd& cmd, int) { return GetCollisionField(s, cmd, kBackspaceMotor); }
bool SetBackspaceMotor(RobotServerSocket& s, const HMICmd& cmd, int) {
  return SetCollisionField(s, cmd, kBackspaceMotor, Field<int32_t>(cmd, 0));
}
bool GetAutoRestart(RobotServerSocket& s, const HMICmd& cmd, int) { return GetCollisionField(s, cmd, kAutoRestart); }
bool SetAutoRestart(RobotServerSocket& s, const HMICmd& cmd, int) {
  // Flags travel as one byte, and any value other than 0 means true.
  return SetCollisionField(s, cmd, kAutoRestart, Field<uint8_t>(cmd, 0) != 0);
}
bool GetRecoveryTime(RobotServerSocket& s, const HMICmd& cmd, int) { return GetCollisionField(s, cmd, kRecoveryTime); }
bool SetRecoveryTime(RobotServerSocket& s, const HMICmd& cmd, int) {
  const double seconds = Field<double>(cmd, 0);
  // The test stands before the shared setter because SetCollisionField does not check its value.
  if (!AllFinite(&seconds, 1)) {
    LOG(ERROR) << kRecoveryTime.set_failed;
    return s.Err(cmd), false;
  }
  return SetCollisionField(s, cmd, kRecoveryTime, seconds);
}

bool ResetCollisionParams(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (Field<uint8_t>(cmd, 0) == 0) return true;  // not confirmed: no reply
  CollisionDetectionPara* params = CollisionParams();
  if (!params) return s.Err(cmd), false;
  // Starting from the current record keeps the fields not listed below at their present values.
  CollisionDetectionPara defaults = *params;
  defaults.state_path = false;
  defaults.level_path = 100;
  defaults.memory_time = 0.075;
  defaults.supervision_max_level = 300;
  defaults.backspace_motor_state = 0;
  defaults.auto_restart_state = false;
  defaults.recovery_time = 2.0;
  defaults.state_jog = false;
  defaults.level_jog = 100;
  // The defaults are stored in one update, so a failure leaves the manager's previous record in
  // place as a whole.
  if (!StoreCollisionParams(defaults, "HMI_RESET_COLLISION_DETECTION_PARA failed")) return s.Err(cmd), false;
  return s.Ack(cmd), true;
}

// --- cooperative speed limiting ------------------------------------------------------

// The attributes and system variables of one level (first for arg 0, second for any other).
struct CooperativeLevel {
  // These point at attributes inside the peers object and own nothing; the struct is a short-lived
  // view built for each command.
  RTT::Attribute<bool>* enabled;
  RTT::Attribute<int>* di_id;
  RTT::Attribute<double>* speed_limit;
  const char* enabled_var;
  const char* di_var;
  const char* speed_var;
};

// Gathers what differs between the levels, so the four cooperative handlers need no branches of
// their own. Arg is not range-checked: 0 gives the first level, while 1, 2 or more give the
// second.
CooperativeLevel Level(RobotServerSocket& s, uint16_t arg) {
  HmiPeers& p = s.Peers();
  if (arg == 0) {
    return {&p.m_first_level_enabled, &p.m_first_di_id, &p.m_first_speed_limit, "COOP_FIRST_LEVEL_ENABLED",
            "COOP_FIRST_DI_ID", "COOP_FIRST_SPEED_LIMIT"};
  }
  return {&p.m_second_level_enabled, &p.m_second_di_id, &p.m_second_speed_limit, "COOP_SECOND_LEVEL_ENABLED",
          "COOP_SECOND_DI_ID", "COOP_SECOND_SPEED_LIMIT"};
}

bool SetCooperativeMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool on = Field<uint8_t>(cmd, 0) != 0;
  // The log counts levels from 1, so arg 0 appears as level 1.
  LOG(INFO) << "Setting change, coorperative mode change, level[" << (cmd.arg + 1) << "], enable state["
            << (on ? 1 : 0) << "]";
  const CooperativeLevel level = Level(s, cmd.arg);
  SymbolRecord* var = Variable(level.enabled_var);
  VariableChange change;
  // The variable is tested for null before Edit dereferences it. SetScalar writes into the pending
  // change, which takes effect only through the save below.
  if (!var || !SetScalar(change.Edit(*var), on)) {
    LOG(ERROR) << "system variable " << level.enabled_var << " not found";
    return s.Err(cmd), false;
  }
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Update " << level.enabled_var << " failed";
    return s.Err(cmd), false;
  }
  // The live attribute follows only after a successful save, so a failed save leaves both the
  // attribute and the limiter untouched.
  level.enabled->set(on);
  if (on) {
    RTT::TaskContext* limiter = ControllerPeer("SafeSpeedLimitation");
    // A limiter that already runs is not started again. A failed start is only logged: the mode
    // has been saved by then and the reply stays positive. Switching a level off does not stop the
    // limiter.
    if (limiter && !limiter->isRunning() && !limiter->start()) LOG(ERROR) << "SafeSpeedLimitation start failed";
  }
  // The reply carries the command's own number and the arg, so the pendant knows which level was
  // changed.
  s.SendResponse(cmd.tag, 178, cmd.arg, nullptr, 0);
  return true;
}

bool GetCooperativeMode(RobotServerSocket& s, const HMICmd& cmd, int) {
  // The bool is sent as one byte, 0 or 1, so the reply does not depend on the size of bool.
  return ReplyValue(s, cmd, 179, cmd.arg, static_cast<uint8_t>(Level(s, cmd.arg).enabled->get() ? 1 : 0));
}

bool SetCooperativeInput(RobotServerSocket& s, const HMICmd& cmd, int) {
  // Copied out of the packed record: its double lies at a 4-byte offset.
  const int32_t di_id = Field<int32_t>(cmd, offsetof(CooperativeInput, di_id));
  // The offset is 4 because of the packing, and the last byte read is number 11, which is why the
  // registration asks for the full record size.
  const double speed_limit = Field<double>(cmd, offsetof(CooperativeInput, speed_limit));
  const CooperativeLevel level = Level(s, cmd.arg);
  SymbolRecord* di = Variable(level.di_var);
  SymbolRecord* speed = Variable(level.speed_var);
  int32_t old_di = 0;
  double old_speed = 0.0;
  // The old values are not used afterwards; reading them proves that both variables exist and can
  // be accessed as an int32_t and a double. This happens before a change is prepared, so an
  // unsuitable variable or a non-finite limit alters nothing.
  if (!di || !speed || !GetScalar(*di, old_di) || !GetScalar(*speed, old_speed) ||
      !AllFinite(&speed_limit, 1)) {
    LOG(ERROR) << "Set cooperative input of level[" << (cmd.arg + 1) << "] failed";
    return s.Err(cmd), false;
  }
  // Input and limit go into one change and one save, so they are submitted together and not as two
  // separate updates.
  VariableChange change;
  SetScalar(change.Edit(*di), di_id);
  SetScalar(change.Edit(*speed), speed_limit);
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Update cooperative input of level[" << (cmd.arg + 1) << "] failed";
    return s.Err(cmd), false;
  }
  // The attributes are set after the save, so the running values do not get ahead of the stored
  // ones.
  level.di_id->set(di_id);
  level.speed_limit->set(speed_limit);
  s.SendResponse(cmd.tag, 180, cmd.arg, nullptr, 0);
  return true;
}

bool GetCooperativeInput(RobotServerSocket& s, const HMICmd& cmd, int) {
  const CooperativeLevel level = Level(s, cmd.arg);
  // The initializers follow the member order of the record, input first and then limit. Swapping
  // the members would need the same swap here.
  const CooperativeInput input = {level.di_id->get(), level.speed_limit->get()};
  return ReplyValue(s, cmd, 181, cmd.arg, input);
}

// --- force control -------------------------------------------------------------------

// The running force control component's operation `name`, taking a record and
// answering whether it took it; not ready when there is none.
template <class Record>
RTT::OperationCaller<bool(const Record&)> ForceControlOperation(const char* name) {
  // A default-constructed caller is not ready. It stays so when the component is absent or has no
  // operation of this name, so callers need to test only ready().
  RTT::OperationCaller<bool(const Record&)> op;
  RTT::TaskContext* fc = ControllerPeer("ForceControlComponent");
  RTT::OperationInterfacePart* part = fc ? fc->getOperation(name) : nullptr;
  if (part) op = part;
  return op;
}

bool GetFCUserData(RobotServerSocket& s, const HMICmd& cmd, int) {
  boost::shared_ptr<FCUserConfiguration> conf = ForceControlParaManager::Instance()->GetFCUserConfiguration();
  if (!conf) {
    LOG(ERROR) << "Query fc user conf failed";
    return s.Err(cmd), false;
  }
  // The whole configuration record is the reply, so a change to its members also changes what the
  // pendant receives.
  return ReplyValue(s, cmd, 209, 0, *conf);
}

bool GetFCSensorData(RobotServerSocket& s, const HMICmd& cmd, int) {
  boost::shared_ptr<FCSensorConfiguration> conf = ForceControlParaManager::Instance()->GetSensorConfiguration();
  if (!conf) {
    LOG(ERROR) << "Query fc sensor conf failed";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 211, 0, *conf);
}

// Stores the record, then hands it to the running component. A record with a value that
// is not a number, or without a running component to take it, is refused before anything
// is stored.
template <class Record>
bool UpdateForceControl(RobotServerSocket& s, const HMICmd& cmd, size_t first_double, const char* operation,
                        bool (ForceControlParaManager::*store)(const Record&), const char* failed_log) {
  // The command data is copied into a local record, so the check, the store and the component all
  // work on the same values.
  const Record record = Field<Record>(cmd, 0);
  auto update = ForceControlOperation<Record>(operation);
  // The order of these tests matters, since each one stops those after it. The finite check and
  // the readiness test have no lasting effect and so come before the store; the component is
  // called last, with a record that has already been stored.
  if (!FiniteDoubles(&record, first_double, sizeof(Record)) || !update.ready() || !(ForceControlParaManager::Instance()->*store)(record) || !update(record)) {
    LOG(ERROR) << failed_log;
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

// The offset tells the check where the doubles begin. Everything from vel_fb_integ_limit to the
// end of the record is examined as doubles, so an integer member added behind it would be misread;
// put such a member in front of it.
bool SetFCUserData(RobotServerSocket& s, const HMICmd& cmd, int) {
  return UpdateForceControl<FCUserConfiguration>(s, cmd, offsetof(FCUserConfiguration, vel_fb_integ_limit),
                                                 "UpdateFCUserConf",
                                                 &ForceControlParaManager::UpdateFCUserConfiguration,
                                                 "Update fc user conf failed");
}

// Same path as the user record, with the doubles starting at capacity. The template argument ties
// the store method and the component's operation to the same record type, so a mismatched store
// method does not compile.
bool SetFCSensorData(RobotServerSocket& s, const HMICmd& cmd, int) {
  return UpdateForceControl<FCSensorConfiguration>(s, cmd, offsetof(FCSensorConfiguration, capacity),
                                                   "UpdateSensorConf",
                                                   &ForceControlParaManager::UpdateSensorConfiguration,
                                                   "Update fc sensor conf failed");
}

bool GetFCStatus(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* r = Variable("FORCE_CONTROL_ENABLE");
  bool on = false;
  // A missing variable and one that cannot be read as a bool are both answered with an error, so a
  // reply of 0 really means switched off.
  if (!r || !GetScalar(*r, on)) {
    LOG(ERROR) << "Get FC enable status failed";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 213, 0, static_cast<uint8_t>(on ? 1 : 0));
}

bool SetFCStatus(RobotServerSocket& s, const HMICmd& cmd, int) {
  const bool on = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, force control enable state[" << (on ? 1 : 0) << "]";
  SymbolRecord* r = Variable("FORCE_CONTROL_ENABLE");
  VariableChange change;
  // The null test has to stay first, because Edit is given the dereferenced record.
  if (!r || !SetScalar(change.Edit(*r), on)) {
    LOG(ERROR) << "Set FC enable status failed";
    return s.Err(cmd), false;
  }
  // The switch is saved through the controller, unlike the cooperative settings, which use
  // SaveGlobal. The sync and the positive reply follow only when this succeeds.
  if (!SaveThroughController(s, change)) {
    LOG(ERROR) << "Set FC enable status failed, update database failed";
    return s.Err(cmd), false;
  }
  Host().sync();
  return s.Ack(cmd), true;
}

bool GetFCMonitorData(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  ForceSensorMonitorData data;
  // Readiness is tested before the attribute is read and before the operation is called. With
  // force control off or the operation not connected, the sensor is not queried and the record is
  // sent as constructed, without an error.
  if (p.m_force_control_enable.ready() && p.m_force_control_enable.get() &&
      p.m_get_force_sensor_monitor_data.ready()) {
    // The operation fills the record passed to it, so the reply below serves both cases.
    p.m_get_force_sensor_monitor_data(data);
  }
  return ReplyValue(s, cmd, 215, 0, data);
}

}  // namespace

// Connects command numbers with handlers. The sizes match what the handlers read from the start of
// the data: 1 for a flag byte, 4 for an int32_t, 8 for a double, or a whole record. A handler that
// reads more needs its size raised here too.
void RegisterSupervisionHandlers() {
  const Types fc = Types::kArm12;  // force control exists only for arm types 1 and 2
  RegisterHandler(106, StartLoadIdent);
  // No size is given, because the data needed depends on arg; StartDynamicIdent checks the length
  // itself.
  RegisterHandler(116, StartDynamicIdent);
  RegisterHandler(118, SaveDynamicIdentResult, 1);
  RegisterHandler(126, GetDetectionState);
  RegisterHandler(127, SetDetectionState, 1);
  RegisterHandler(128, GetDetectionLevel);
  RegisterHandler(129, SetDetectionLevel, 4);
  RegisterHandler(130, GetSupervisionMax);
  RegisterHandler(131, SetSupervisionMax, 4);
  RegisterHandler(132, GetMemoryTime);
  RegisterHandler(133, SetMemoryTime, 8);
  RegisterHandler(134, GetBackspaceMotor);
  RegisterHandler(135, SetBackspaceMotor, 4);
  RegisterHandler(136, GetAutoRestart);
  RegisterHandler(137, SetAutoRestart, 1);
  RegisterHandler(138, GetRecoveryTime);
  RegisterHandler(139, SetRecoveryTime, 8);
  RegisterHandler(143, ResetCollisionParams, 1);
  RegisterHandler(178, SetCooperativeMode, 1);
  RegisterHandler(179, GetCooperativeMode);
  RegisterHandler(180, SetCooperativeInput, sizeof(CooperativeInput));
  RegisterHandler(181, GetCooperativeInput);
  // The 0 is written out only to reach the arm type parameter behind it; this command needs no
  // data.
  RegisterHandler(209, GetFCUserData, 0, fc);
  RegisterHandler(210, SetFCUserData, sizeof(FCUserConfiguration), fc);
  RegisterHandler(211, GetFCSensorData, 0, fc);
  RegisterHandler(212, SetFCSensorData, sizeof(FCSensorConfiguration), fc);
  // The switch commands 213 and 214 are registered without the arm type restriction that the other
  // force control commands carry.
  RegisterHandler(213, GetFCStatus);
  RegisterHandler(214, SetFCStatus, 1);
  RegisterHandler(215, GetFCMonitorData, 0, fc);
  RegisterHandler(247, GetLastDynamicIdentifyTime);
}

}  // namespace hmi
