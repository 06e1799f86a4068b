/*
 * Forwards the C calls to the single ConnMgr and keeps a flag that makes a repeated API_SvrInit
 * return -100 until API_SvrDeInit clears it.
 */
#include "robot_sdk/internal/robot_api_svr.h"

#include <atomic>

#include <glog/logging.h>

#include "robot_sdk/internal/conn_mgr.h"

namespace {

std::atomic<bool> g_server_initialised{false};

}  // namespace

int API_SvrInit() {
  if (g_server_initialised.load()) return -100;
  const int result = robot_api::ConnMgr::GetInstance()->Init();
  // Set on success only, so an init that failed can be tried again.
  if (result == 0) g_server_initialised.store(true);
  return result;
}

void API_Reset() { robot_api::ConnMgr::GetInstance()->Reset(); }

void API_SvrDeInit() {
  LOG(INFO) << "API_SvrDeInit";
  robot_api::ConnMgr::GetInstance()->Release();
  g_server_initialised.store(false);
}

int API_Listen() { return robot_api::ConnMgr::GetInstance()->Accept(); }

void API_SetMsgCallback(robot_api::MsgCallback callback) {
  robot_api::ConnMgr::GetInstance()->SetMsgCallback(callback);
}

void RobSDKRelease() { robot_api::ConnMgr::GetInstance()->Reset(); }
