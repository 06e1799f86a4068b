// RobotController: the teach-pendant server's place in the start-up. The server is not a
// component: the controller hands it what its connections bind and use and configures it
// at the end of its own start; it listens once the start-up is through (OpenServers), and
// its service thread stops first when the controller stops.
#include <glog/logging.h>

#include <atomic>

#include "channel/controller/robot_controller.h"
#include "compiler/compiler.h"
#include "database/manager/symbol_manager.h"
#include "network/robot_server.h"
#include "network/robot_server_socket.h"

namespace {
std::atomic<bool> g_serve_pendant{false};
}  // namespace

void RobotController::ServePendant(bool on) { g_serve_pendant = on; }

bool RobotController::ServingPendant() { return g_serve_pendant; }

void RobotController::StartPendantServer() {
  if (!g_serve_pendant) {
    LOG(INFO) << "This process serves no teach pendant";
    return;
  }
  hmi::HmiHost& host = hmi::Host();
  host.controller = this;
  host.inner_axis = [this] { return static_cast<int>(GetRobotInnerAxis()); };
  host.total_axis = [this] { return static_cast<int>(GetRobotTotalAxis()); };
  host.save_variable = [](const SymbolRecord& record) { return StoreSystemVariable(record); };
  host.multi_tasking = [] {
    const boost::function<bool()>& state = GetLanguageServices().multiTaskingState;
    return !state.empty() && state();
  };
  // Every component is deployed: a connection that cannot bind a row ends the process.
  host.require_all_peers = true;
  RobotServer::GetInstance()->configureHook();  // its result is not looked at
  m_pendant_server_due = true;
}

void RobotController::StopPendantServer() {
  if (g_serve_pendant) RobotServer::ServicePump().stop_service();
}
