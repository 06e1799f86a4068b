// RobotController: the servers through which clients reach the controller. The teach
// pendant, the SDK, the stored user socket and a stored Modbus link (its slave or its
// master) listen or connect only once the start-up is through:
// a command that came earlier would find what it needs not yet running (a motor-on in the
// socket's command mode was refused while the operating mode was not set yet). Trajectory
// streaming starts within the start-up, since a program's StartDovraConnect needs it, and
// takes no motion before a program switches its link on.
//
// A port held by another program (a second controller on this machine) does not leave a
// server closed for good: the server raises "13034" (argument: the server and the port),
// and it is tried again every second, once its ports can be bound, until it listens.
#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "channel/controller/robot_controller.h"
#include "channel/system_variables.h"
#include "database/logic/modbus_para_manager.h"
#include "network/robot_server.h"
#include "network/socket_manager.h"
#include "robot_sdk/internal/conn_mgr.h"
#include "robot_sdk/robot_sdk.h"
#include "ros_interface/simplemessage_server.h"
#include "util/net/port_probe.h"

namespace {

using util::net::PortFree;

constexpr const char* kNotListeningAlarm = "13034";
constexpr auto kServerRetryPeriod = std::chrono::seconds(1);
constexpr int kStoredServerType = 2;

// Those of `ports` that another program holds; all of them when none seems to be (the
// server failed for another reason).
std::vector<int> TakenPorts(const std::vector<int>& ports) {
  std::vector<int> taken;
  for (int port : ports) {
    if (!PortFree(port)) taken.push_back(port);
  }
  return taken.empty() ? ports : taken;
}

std::string PortList(const std::vector<int>& ports) {
  std::string text = ports.size() == 1 ? "port " : "ports ";
  for (size_t i = 0; i < ports.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + std::to_string(ports[i]);
  }
  return text;
}

}  // namespace

void RobotController::StartStreaming() {
  if (m_components[kSimpleMessageServer] == nullptr) return;
  m_streaming_due = true;
  if (!Started(kSimpleMessageServer, "SimpleMessageServer start fail!")) return;
  const SimpleMessageServer* server = static_cast<SimpleMessageServer*>(m_components[kSimpleMessageServer]);
  LOG(INFO) << "Trajectory streaming listens on ports " << server->MotionPort() << " (motion) and "
            << server->StatePort() << " (state)";
}

std::vector<std::pair<int, std::string>> RobotController::ServedPorts() {
  std::vector<std::pair<int, std::string>> ports = {{RobotServer::ConfiguredPort(), "the teach pendant's port"}};
  // Set to 0, a server takes any free port: the one it took, once it did.
  const auto add = [&ports](int setting, int bound, const char* use) {
    const int port = setting != 0 ? setting : bound;
    if (port > 0) ports.emplace_back(port, use);
  };
  add(robot_api::ConnMgr::ConfiguredPort(), robot_api::ConnMgr::GetInstance()->Port(), "the SDK's port");
  const SimpleMessageServer* server = static_cast<SimpleMessageServer*>(m_components[kSimpleMessageServer]);
  if (server != nullptr) {
    add(server->MotionPortSetting(), server->MotionPort(), "trajectory streaming's motion port");
    add(server->StatePortSetting(), server->StatePort(), "trajectory streaming's state port");
  }
  return ports;
}

std::vector<RobotController::ServerDoor> RobotController::ServerDoors() {
  std::vector<ServerDoor> doors;
  if (m_pendant_server_due) {
    doors.push_back({"teach pendant", {RobotServer::ConfiguredPort()},
                     [] { return RobotServer::GetInstance()->is_listening(); },
                     [] { RobotServer::GetInstance()->ListenAgain(); }});
  }
  if (m_sdk_server_due) {
    doors.push_back({"SDK", {robot_api::ConnMgr::ConfiguredPort()}, [] { return RobotSDK::Instance()->Listening(); },
                     [] {
                       RobotSDK::Instance()->Init();
                       RobotSDK::Instance()->Listen();
                     }});
  }
  if (m_streaming_due) {
    const SimpleMessageServer* server = static_cast<SimpleMessageServer*>(m_components[kSimpleMessageServer]);
    RTT::TaskContext* component = m_components[kSimpleMessageServer];
    doors.push_back({"trajectory streaming",
                     {server->MotionPortSetting(), server->StatePortSetting()},
                     [component] { return component->isRunning(); },
                     [this] { StartStreaming(); },
                     true});
  }
  bool stored = false;
  int type = 0, port = 0;
  std::string name;
  if (channel::ReadSystemVariable("SOCKET_RECONNECT_ENABLE", stored) && stored &&
      channel::ReadSystemVariable("SOCKET_TYPE", type) && type == kStoredServerType &&
      channel::ReadSystemVariable("SOCKET_PORT", port) && channel::ReadSystemVariable("SOCKET_NAME", name)) {
    doors.push_back({"stored socket " + name, {port},
                     [name] { return SocketManager::GetInstance()->FindServer(name) != nullptr; }, nullptr});
    doors.back().refused = SocketManager::GetInstance()->ControllerUseOf(port);
  }
  return doors;
}

std::string RobotController::OpenServers() {
  // Streaming was started (tried) within the start-up; the stored socket starts here and
  // makes its first attempt at once, and so does a stored Modbus link with auto-connect.
  SocketManager::GetInstance()->socketAutoReconnect();
  ModbusParaManager::Instance()->ConnectStoredLink();
  std::vector<ServerDoor> doors = ServerDoors();
  std::string closed;
  for (ServerDoor& door : doors) {
    if (!door.listening() && door.open && !door.tried) door.open();
    if (door.listening()) continue;
    const std::vector<int> taken = door.refused.empty() ? TakenPorts(door.ports) : door.ports;
    closed += (closed.empty() ? "" : ", ") + door.name + " " + PortList(taken) +
              (door.refused.empty() ? "" : " (" + door.refused + ")");
    if (!door.open) continue;  // it raises its own alarms and retries by itself
    LOG(ERROR) << "The " << door.name << " server does not listen: " << PortList(taken)
               << " held by another program? It is tried again every second";
    for (int port : taken) {
      m_alarms->ReportLogInfo(kNotListeningAlarm, ALARM_SOURCE_SERVER, door.name + " " + std::to_string(port),
                              ALARM_LEVEL_MINOR, false);
    }
    m_closed_servers.push_back(door);
  }
  if (!m_closed_servers.empty() && !m_server_retry.joinable()) {
    m_server_retry = std::thread([this] { RetryServers(); });
  }
  return closed;
}

void RobotController::RetryServers() {
  std::unique_lock<std::mutex> lock(m_server_retry_mutex);
  while (!m_closed_servers.empty()) {
    if (m_server_retry_wake.wait_for(lock, kServerRetryPeriod, [this] { return m_server_retry_stop; })) return;
    for (auto it = m_closed_servers.begin(); it != m_closed_servers.end();) {
      bool free = true;
      for (int port : it->ports) free = free && PortFree(port);
      if (free) it->open();
      if (!it->listening()) {
        ++it;
        continue;
      }
      LOG(WARNING) << "The " << it->name << " server listens now (" << PortList(it->ports) << ")";
      it = m_closed_servers.erase(it);
    }
  }
}

void RobotController::StopServerRetries() {
  {
    std::lock_guard<std::mutex> lock(m_server_retry_mutex);
    m_server_retry_stop = true;
  }
  m_server_retry_wake.notify_all();
  if (m_server_retry.joinable()) m_server_retry.join();
}
