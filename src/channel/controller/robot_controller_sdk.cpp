// RobotController: the SDK server's place in the start-up. The SDK control task is set up
// during the configuration (its replies go out through the server's reply sender); the
// server, whose listener hands the control task its task program connection, listens
// once the start-up is through (OpenServers).
#include <glog/logging.h>

#include "channel/controller/robot_controller.h"
#include "robot_sdk/internal/robot_api_svr.h"
#include "robot_sdk/robot_sdk_msg.h"
#include "robot_sdk/sdk_control_task.h"

void RobotController::StartSdkServer() {
  if (!ServingPendant()) {
    LOG(INFO) << "This process serves no SDK client";
    return;
  }
  SdkMsgControlTask* task = SdkMsgControlTask::Instance();
  task->SetResponder([](int fd, uint32_t id, uint32_t status, const void* payload, int length) {
    return RobSDKSendResponse(fd, id, status, static_cast<const char*>(payload), length);
  });
  task->SetReleaseHandler(&RobSDKRelease);
  task->Init();
  m_sdk_server_due = true;
}
