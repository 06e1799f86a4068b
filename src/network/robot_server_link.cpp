// Pendant commands of the robot links: the settings of the ROS-Industrial link kept for
// the pendant, the simple-message server (connection, state publishing) and the
// simulator view.

#include <glog/logging.h>

#include <cstring>
#include <string>

#include "alarm/alarm_manager.h"
#include "network/hmi_handler_util.h"

namespace hmi {
namespace {

// ---- ROS-Industrial link settings ------------------------------------------------------

struct RosSetting {
  // Both ids lead to the same handler, RosSettingAccess; it tells a read from a write by comparing
  // the command's id with get_id.
  uint16_t get_id;
  uint16_t set_id;
  const char* variable;
  int width;  // 1: a flag, 4: an integer
};
// The table drives both the lookup and the registration, so a new row is enough to add a setting.
// Its width has to be 1 or 4: RosVariable treats a width other than 4 as a flag.
constexpr RosSetting kRosSettings[] = {
    {60, 61, "ROS_RETURN_HOME", 1},
    {62, 63, "ROS_RECEIVE_PERIOD", 4},
    {64, 65, "ROS_RECEIVE_TIMEOUT", 4},
    {66, 67, "ROS_INTERP_TYPE", 4},
};

// Either id of a pair finds the row: 62 and 63 both give ROS_RECEIVE_PERIOD. An id in no row gives
// null. The pointer refers to the constant table, so it stays valid.
const RosSetting* RosSettingOf(uint16_t id) {
  for (const RosSetting& setting : kRosSettings) {
    if (setting.get_id == id || setting.set_id == id) return &setting;
  }
  return nullptr;
}

// The variable of a setting when it holds a value of the setting's width.
SymbolRecord* RosVariable(const RosSetting& setting) {
  // A flag may be held as a bool or as a byte, with the bool tried first. RosSettingAccess looks
  // at the type again when it writes, because the two are stored differently.
  if (setting.width == 4) return TypedVariable(setting.variable, kTypeInt);
  SymbolRecord* flag = TypedVariable(setting.variable, kTypeBool);
  return flag ? flag : TypedVariable(setting.variable, kTypeByte);
}

bool RosSettingAccess(RobotServerSocket& s, const HMICmd& cmd, int) {
  const RosSetting* setting = RosSettingOf(cmd.id);
  SymbolRecord* var = setting ? RosVariable(*setting) : nullptr;
  // An id without a row and a variable that is absent or of another type end in the same answer.
  if (!var) {
    s.Err(cmd);
    LOG(INFO) << "system variable not found";
    return false;
  }
  if (cmd.id == setting->get_id) {
    s.SendResponse(cmd.tag, cmd.id, cmd.arg, var->GetValue(), setting->width);
    return true;
  }
  // These ids are registered without a payload length, since the read and write ids share one
  // loop, so the length is checked here before the data is touched. Bytes beyond the width are
  // ignored.
  if (cmd.len < setting->width) return s.Err(cmd), false;
  VariableChange change;
  SymbolRecord& changed = change.Edit(*var);
  if (changed.GetType() == kTypeBool) {
    *static_cast<bool*>(changed.GetValue()) = cmd.data[0] != 0;  // a bool holds 0 or 1 only
  } else {
    // Copies four bytes for an integer and one for a byte variable. A byte keeps the value as
    // sent, so 5 stays 5, while a bool variable would turn it into true.
    std::memcpy(changed.GetValue(), cmd.data, setting->width);
  }
  if (!SaveGlobal(change)) {
    s.Err(cmd);
    LOG(INFO) << "write system variable failed!";
    return false;
  }
  return s.Ack(cmd), true;
}

// ---- simple-message server ----------------------------------------------------------------

bool SetDovraConnectEnabled(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  const bool enable = Field<uint8_t>(cmd, 0) != 0;
  LOG(INFO) << "Setting change, dovra connect enable state[" << (enable ? 1 : 0) << "]";
  // The flag picks the operation, and one path then serves both directions. send() does not wait
  // for the result, so the acknowledgement means that the request was passed on, not that the
  // connection changed.
  RTT::OperationCaller<bool()>& caller = enable ? p.m_activate_dovra_connect : p.m_deactivate_dovra_connect;
  if (!caller.ready()) return s.Err(cmd), false;
  caller.send();
  return s.Ack(cmd), true;
}

bool GetDovraPublishState(RobotServerSocket& s, const HMICmd& cmd, int) {
  RTT::Attribute<bool>& state = s.Peers().m_dovra_connect_publish_state;
  if (!state.ready()) return s.Err(cmd), false;
  // The bool becomes an explicit 0 or 1 in one byte, which fixes the size and content of the
  // reply.
  const uint8_t value = state.get() ? 1 : 0;
  return ReplyValue(s, cmd, cmd.id, 0, value);
}

bool GetDovraPublishPeriod(RobotServerSocket& s, const HMICmd& cmd, int) {
  RTT::Attribute<int>& period = s.Peers().m_dovra_connect_publish_period;
  if (!period.ready()) return s.Err(cmd), false;
  const int32_t value = period.get();
  return ReplyValue(s, cmd, cmd.id, 0, value);
}

// Stores the variable that start-up gives the server's attribute, then sets both. A
// missing variable or a failed store changes nothing and answers HMI_ERR.
template <class T>
bool SetDovraPublishSetting(RobotServerSocket& s, const HMICmd& cmd, RTT::Attribute<T>& attribute,
                            const char* variable, int type, T value) {
  // `type` has to match T, because the value is written through a T pointer below: the callers
  // pair kTypeBool with bool and kTypeInt with int.
  SymbolRecord* var = TypedVariable(variable, type);
  if (!var || !attribute.ready()) {
    LOG(ERROR) << "system variable " << variable << " not found";
    return s.Err(cmd), false;
  }
  VariableChange change;
  *static_cast<T*>(change.Edit(*var).GetValue()) = value;
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "Save system variable " << variable << " failed";
    return s.Err(cmd), false;
  }
  // The attribute is set last, so a store that fails leaves the running value equal to the stored
  // one.
  attribute.set(value);
  return s.Ack(cmd), true;
}

bool SetDovraPublishState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return SetDovraPublishSetting<bool>(s, cmd, s.Peers().m_dovra_connect_publish_state, "DOVRA_CONNECT_PUBLISH_STATE",
                                      kTypeBool, Field<uint8_t>(cmd, 0) != 0);
}

bool SetDovraPublishPeriod(RobotServerSocket& s, const HMICmd& cmd, int) {
  return SetDovraPublishSetting<int>(s, cmd, s.Peers().m_dovra_connect_publish_period, "DOVRA_CONNECT_PUBLISH_PERIOD",
                                     kTypeInt, Field<int32_t>(cmd, 0));
}

// ---- simulator view -------------------------------------------------------------------

#pragma pack(push, 4)
struct VrepContent {
  // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its terminating zero.
  // The port follows at offset 16, where SetVrepContentAndState reads it.
  char address[16];
  int32_t port;
};
#pragma pack(pop)
static_assert(sizeof(VrepContent) == 20, "VrepContent is 20 bytes");

constexpr const char* kViewStartedEvent = "13028";

// An operation that is not ready counts as a view that is not running, so the callers go on to
// their start or do nothing on a stop.
bool ViewRunning(HmiPeers& p) { return p.m_vrep_is_running_caller.ready() && p.m_vrep_is_running_caller(); }

// Starts the view on `address`:`port`; false when it did not start.
bool StartView(HmiPeers& p, const std::string& address, int port) {
  // Both operations are checked before the first is called, so an address is not handed over when
  // no start can follow. The address has to be set before the start.
  if (!p.m_vrep_set_remote_api.ready() || !p.m_vrep_start_caller.ready()) return false;
  p.m_vrep_set_remote_api(address, port);
  return p.m_vrep_start_caller();
}

// Toggles the view: a running view is stopped (answered HMI_ERR, as the pendant expects),
// a stopped one started at the stored address.
bool Vrep(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  LOG(ERROR) << "receive HMI_VREP";
  if (ViewRunning(p)) {
    LOG(ERROR) << "m_vrep_stop_caller";
    if (p.m_vrep_stop_caller.ready()) p.m_vrep_stop_caller();
    return s.Err(cmd), false;
  }
  LOG(ERROR) << "DiagnoseComponent is running";
  // A start operation that is not ready is answered like a start that failed. No address is passed
  // here, unlike in StartView.
  const bool started = p.m_vrep_start_caller.ready() && p.m_vrep_start_caller();
  return started ? (s.Ack(cmd), true) : (s.Err(cmd), false);
}

bool SetVrepContentAndState(RobotServerSocket& s, const HMICmd& cmd, int) {
  HmiPeers& p = s.Peers();
  // A non-zero argument asks for a stop. It needs no payload, so this branch comes before the
  // length check, and it is acknowledged even when no view runs. send() does not wait for the stop
  // to finish.
  if (cmd.arg != 0) {
    if (ViewRunning(p) && p.m_vrep_stop_caller.ready()) p.m_vrep_stop_caller.send();
    return s.Ack(cmd), true;
  }
  if (cmd.len < static_cast<int>(sizeof(VrepContent))) return s.Err(cmd), false;
  // A running view is left as it is: the address and port just sent are neither used nor stored.
  // To move the view, the pendant has to stop it first.
  if (ViewRunning(p)) return s.Ack(cmd), true;
  SymbolRecord* ip_var = TypedVariable("VREP_IP", kTypeString);
  SymbolRecord* port_var = TypedVariable("VREP_PORT", kTypeInt);
  if (!ip_var || !port_var) {
    LOG(ERROR) << "system variable VREP_IP or VREP_PORT not found";
    return s.Err(cmd), false;
  }
  const std::string address = PayloadText(cmd, 0, 16);
  const int32_t port = Field<int32_t>(cmd, 16);
  // The edits are prepared here but saved only after the view has started, so an address that
  // fails to start does not replace the stored one.
  VariableChange change;
  SetText(change.Edit(*ip_var), address);
  SetScalar(change.Edit(*port_var), port);
  if (!StartView(p, address, port)) return s.Err(cmd), false;
  // A view whose address cannot be stored (a full disk) is stopped again: the next start
  // would not find it.
  if (!SaveGlobal(change)) {
    LOG(ERROR) << "The view's address could not be stored";
    if (p.m_vrep_stop_caller.ready()) p.m_vrep_stop_caller();
    return s.Err(cmd), false;
  }
  s.Ack(cmd);
  AlarmManager::Instance()->ReportLogInfo(kViewStartedEvent, ALARM_SOURCE_SERVER, "", ALARM_LEVEL_NOTICE, false);
  return true;
}

bool GetVrepContent(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* ip_var = TypedVariable("VREP_IP", kTypeString);
  SymbolRecord* port_var = TypedVariable("VREP_PORT", kTypeInt);
  if (!ip_var || !port_var) {
    LOG(ERROR) << "system variable VREP_IP or VREP_PORT not found";
    return s.Err(cmd), false;
  }
  VrepContent content;
  // string::copy adds no terminating zero. Clearing the struct first and copying at most 15
  // characters ends the text, and keeps leftover stack bytes out of the reply.
  std::memset(&content, 0, sizeof(content));
  TextOf(*ip_var).copy(content.address, sizeof(content.address) - 1);
  content.port = *static_cast<const int32_t*>(port_var->GetValue());
  return ReplyValue(s, cmd, cmd.id, 0, content);
}

}  // namespace

// Where a third argument is given, it equals the number of payload bytes the handler reads: 1 for
// a flag, 4 for an integer. Id 204 has none because only its start branch needs a payload, and
// that branch checks the length itself.
void RegisterLinkHandlers() {
  RegisterHandler(50, Vrep);
  for (const RosSetting& setting : kRosSettings) {
    RegisterHandler(setting.get_id, RosSettingAccess);
    RegisterHandler(setting.set_id, RosSettingAccess);
  }
  RegisterHandler(204, SetVrepContentAndState);
  RegisterHandler(205, GetVrepContent);
  RegisterHandler(234, SetDovraConnectEnabled, 1);
  RegisterHandler(235, GetDovraPublishState);
  RegisterHandler(236, SetDovraPublishState, 1);
  RegisterHandler(237, GetDovraPublishPeriod);
  RegisterHandler(238, SetDovraPublishPeriod, 4);
}

}  // namespace hmi
