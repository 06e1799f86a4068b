#include "network/socket_environment.h"

#include "alarm/alarm_manager.h"
#include "channel/channel_control.h"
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
  RTT::TaskContext* Controller() override { return nullptr; }
  unsigned RobotInnerAxis() override { return 6; }
  unsigned RobotTotalAxis() override { return 6; }
  util::helper::RobotModelHelper* RobotModel() override { return nullptr; }
  bool MultiTaskingOn() override { return false; }
  bool NotifyPendant(unsigned short id, const std::string& payload) override {
    return RobotServer::GetInstance()->SendCommand(id, 0, payload.data(), static_cast<int>(payload.size()));
  }
  HomeRecordData HomeRecord() override { return SystemSymbolManager::Instance()->GetHomeRecordData(); }
  boost::shared_ptr<CollisionDetectionPara> CollisionParams() override {
    return CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  }
  boost::shared_ptr<rc::db::DBInterface> VariableDatabase() override {
    return rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  }
};

}  // namespace

SocketEnvironment& SocketEnvironment::ForController() {
  static ControllerSocketEnvironment environment;
  return environment;
}
