#pragma once

// Fake neighbours of the user sockets: the components the command mode binds by name
// (robot unit, motion task, task manager, collision detection, system monitor, program
// execution, safety manager, controller, hardware, signal monitor, force control), a
// SocketEnvironment over them, and a connection without a network that records what it
// would send.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "channel/force/force_control_component.h"
#include "channel/robot/mechanical_unit.h"
#include "compiler/symbol_table.h"
#include "database/logic/collision_detection_para_manager.h"
#include "network/socket_common.h"
#include "network/socket_environment.h"
#include "support/fake_alarm_peers.h"

namespace varnos {
namespace test {

// Calls made on the fakes, in order, as "<operation> <arguments>".
class CallLog {
 public:
  void Add(const std::string& call);
  std::vector<std::string> Calls();
  void Clear();
  // True when `call` was made.
  bool Has(const std::string& call);

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

class SocketFakeUnit : public MechanicalUnit {
 public:
  explicit SocketFakeUnit(CallLog& log);
  int GetMecUnitType() const override { return 0; }
  int GetChannelNO() const override { return 0; }
  Model::MechGroupModel* GetMechGroupModel() override { return nullptr; }
  MechGroupCoord* GetMechGroupCoord() override { return nullptr; }
  void AccSet(int, int) override {}
  void SetVKPCDEnableState(bool) override {}
  void SetVKPCDLevel(int) override {}
  std::string GetRobStateStringify() override;
  std::vector<unsigned int> GetMuJointNum() override { return mu_joint_num; }
  void updateJointData() override { m_log.Add("updateJointData"); }
  bool GetJntPosition(KDL::JntArray& q) override;
  bool GetMonitorPosition(Position& position) override;

  std::vector<double> jnt_pos, jnt_vel, jnt_trq;
  int robot_state = 1;
  std::vector<unsigned int> mu_joint_num = {4};
  std::vector<double> measured;  // GetJntPosition copies it when the sizes agree
  bool position_known = true;
  Position monitor_position;

 private:
  CallLog& m_log;
};

// What the fake peers answer with and record; set before the command. Read by the
// connection's thread, so a test changes it only while no command runs.
struct SocketPeerState {
  int control_mode = 1;
  int mech_type = 12;
  bool track_enable = false;
  bool force_control_enable = true;
  bool prog_start_result = true;
  int pp_to_main_result = 0;
  int prog_state = 2;
  int load_project_result = 0;
  bool mu_busy = false;
  bool robot_busy = false;
  bool motor_on_result = true;
  bool motor_off_result = true;
  int collision_state = 1;
  bool interrupt_compiling_flag = false;
  bool servo_conn_request = false;
  bool estop_reset_request = false;
  int state_after_estop_clear = -1;  // unit state after ClearEmgergencyLogAlarm (-1 unchanged)
  std::string alarm_code;            // the system monitor's current error alarm ("" none)
  std::map<std::string, double> io_values;
  bool force_sample = true;
  ForceSensorMonitorData force_data;
};

// Every peer the command mode binds, connected as on the controller.
class SocketPeers {
 public:
  explicit SocketPeers(CallLog& log);
  ~SocketPeers();

  // Removes the peer `name` from every component (to test a missing binding).
  void Remove(const std::string& name);

  CallLog& log;
  SocketPeerState state;
  SocketFakeUnit unit;
  RTT::TaskContext& controller;

 private:
  std::vector<std::unique_ptr<RTT::TaskContext>> m_components;
};

class FakeSocketEnvironment : public SocketEnvironment {
 public:
  FakeSocketEnvironment();

  AlarmManager& Alarms() override { return m_alarms; }
  MechanicalUnit* ActiveUnit() override { return active_unit; }
  MechanicalUnit* RobotUnit() override { return robot_unit; }
  RTT::TaskContext* Controller() override { return controller; }
  unsigned RobotInnerAxis() override { return inner_axis; }
  unsigned RobotTotalAxis() override { return total_axis; }
  util::helper::RobotModelHelper* RobotModel() override { return robot_model; }
  bool MultiTaskingOn() override { return multitasking.load(); }
  bool NotifyPendant(unsigned short id, const std::string& payload) override;
  HomeRecordData HomeRecord() override { return home; }
  boost::shared_ptr<CollisionDetectionPara> CollisionParams() override { return collision_params; }
  boost::shared_ptr<rc::db::DBInterface> VariableDatabase() override { return database; }
  std::vector<std::pair<int, std::string>> ControllerPorts() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return controller_ports;
  }
  void SetControllerPorts(const std::vector<std::pair<int, std::string>>& ports) {
    std::lock_guard<std::mutex> lock(m_mutex);
    controller_ports = ports;
  }

  // Points the unit and controller at `peers`.
  void Use(SocketPeers& peers);
  // Alarms raised since the last call, as "code:source:argument".
  std::vector<std::string> TakeAlarms();
  std::vector<SentNotification> Notifications();

  MechanicalUnit* active_unit = nullptr;
  MechanicalUnit* robot_unit = nullptr;
  RTT::TaskContext* controller = nullptr;
  unsigned inner_axis = 4;
  unsigned total_axis = 4;
  util::helper::RobotModelHelper* robot_model = nullptr;
  std::atomic<bool> multitasking{false};
  // A main pendant client takes the notifications (they are recorded either way).
  std::atomic<bool> pendant_connected{true};
  HomeRecordData home;
  boost::shared_ptr<CollisionDetectionPara> collision_params;
  boost::shared_ptr<rc::db::DBInterface> database;

 private:
  std::vector<std::pair<int, std::string>> controller_ports;
  FakeAlarmWorld m_alarm_world;
  AlarmManager m_alarms;
  std::mutex m_mutex;
  std::vector<SentNotification> m_notifications;
};

// A connection without a network: what it would send is recorded.
class RecordingConnection : public SocketCommon, public std::enable_shared_from_this<RecordingConnection> {
 public:
  explicit RecordingConnection(SocketEnvironment& env, bool extern_socket = true);
  bool SendStrMsg(const std::string& msg) override;
  bool SafeSendStrMsg(const std::string& msg) override { return SendStrMsg(msg); }

  // Offers `msg` as a received message; the handler's result.
  bool Receive(const std::string& msg);
  // Answers sent so far (taken).
  std::vector<std::string> TakeAnswers();
  // Waits up to `deadline` for `count` answers in all; true when they came.
  bool WaitAnswers(size_t count, std::chrono::milliseconds deadline);

 protected:
  std::shared_ptr<SocketCommon> SelfRef() override { return shared_from_this(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_sent;
  std::vector<std::string> m_answers;
  size_t m_total = 0;
};

// The stored socket's system variables ("SOCKET_NAME", "SOCKET_IP", "SOCKET_PORT",
// "SOCKET_TYPE", "SOCKET_SUFFIX", "SOCKET_RECONNECT_ENABLE") in a table installed as the
// process-wide one while this lives.
class SocketVariables {
 public:
  SocketVariables();
  ~SocketVariables();
  void SetStored(const std::string& name, const std::string& ip, int port, int type, const std::string& suffix,
                 bool reconnect);
  void SetReconnect(bool on);
  // As an older database: the switch variable does not exist.
  void RemoveReconnectSwitch();

 private:
  SymbolTable m_table;
  SymbolTable* m_previous;
};

// Alarm codes of the user sockets with their levels.
void AddSocketAlarmLevels(FakeAlarmWorld& world);

}  // namespace test
}  // namespace varnos
