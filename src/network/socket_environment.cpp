/*
 * Binds the user sockets' view of the controller to its process-wide singletons. The binding has
 * no state of its own: an override looks its component up when it is called, so a component that
 * appears later is seen by the next call.
 */
#include "network/socket_environment.h"

#include "alarm/alarm_manager.h"
#include "channel/robot/channel_control.h"
#include "channel/controller/robot_controller.h"
#include "channel/task/task_manager.h"
#include "database/dao/db_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "network/robot_server.h"

namespace {

// The running controller's binding.
class ControllerSocketEnvironment : public SocketEnvironment {
 public:
  AlarmManager& Alarms() override { return *AlarmManager::Instance(); }
  MechanicalUnit* ActiveUnit() override { return ChannelControl::Instance()->GetActiveMU(); }
  MechanicalUnit* RobotUnit() override { return ChannelControl::Instance()->GetMU(0); }
  RTT::TaskContext* Controller() override { return RobotController::GetInstance(); }
  unsigned RobotInnerAxis() override { return RobotController::GetInstance()->GetRobotInnerAxis(); }
  unsigned RobotTotalAxis() override { return RobotController::GetInstance()->GetRobotTotalAxis(); }
  util::helper::RobotModelHelper* RobotModel() override {
    // Lends a plain pointer: ownership stays with the controller's slot 0, so a caller must not
    // delete it, and an empty slot comes out as null.
    return RobotController::m_mech_robot_model_helper_ptr[0].get();
  }
  bool MultiTaskingOn() override { return TaskManager::GetUniqueInstance()->GetMultiTaskingState(); }
  bool NotifyPendant(unsigned short id, const std::string& payload) override {
    // The length goes along explicitly, so zero bytes survive: a step override of 100 is the four
    // bytes 64 00 00 00 (hex).
    return RobotServer::GetInstance()->SendCommand(id, 0, payload.data(), static_cast<int>(payload.size()));
  }
  HomeRecordData HomeRecord() override { return SystemSymbolManager::Instance()->GetHomeRecordData(); }
  boost::shared_ptr<CollisionDetectionPara> CollisionParams() override {
    return CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  }
  boost::shared_ptr<rc::db::DBInterface> VariableDatabase() override {
    return rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  }
  std::vector<std::pair<int, std::string>> ControllerPorts() override {
    return RobotController::GetInstance()->ServedPorts();
  }
};

}  // namespace

SocketEnvironment& SocketEnvironment::ForController() {
  // Built on the first call and shared from then on, so references handed out stay valid until
  // process exit.
  static ControllerSocketEnvironment environment;
  return environment;
}
