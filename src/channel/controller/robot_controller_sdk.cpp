// RobotController: the SDK server's place in the start-up. The SDK control task comes
// first (its replies go out through the server's reply sender), then the server, whose
// listener hands the control task its task program connection.
#include <glog/logging.h>

#include "channel/controller/robot_controller.h"
#include "robot_sdk/internal/robot_api_svr.h"
#include "robot_sdk/robot_sdk.h"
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
  if (!RobotSDK::Instance()->Init()) Fatal("The SDK server could not be started");
}
