#include "network/robot_server.h"

#include <glog/logging.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "network/robot_server_socket.h"

namespace hmi {

// One accepted pendant connection: the framed link and its command dispatcher.
class PendantConnection : public st_asio_wrapper::tcp::length_server_socket {
 public:
  explicit PendantConnection(st_asio_wrapper::service_pump& pump)
      : length_server_socket(pump), m_dispatcher([this](const std::string& body) { return safe_send_msg(body); }) {}
  RobotServerSocket& Dispatcher() { return m_dispatcher; }

 protected:
  bool on_msg_handle(const std::string& body) override { return m_dispatcher.on_msg_handle(body); }
  void on_msg_send(const std::string& body) override { m_dispatcher.on_msg_send(body); }

 private:
  RobotServerSocket m_dispatcher;
};

}  // namespace hmi

st_asio_wrapper::service_pump& RobotServer::ServicePump() {
  static st_asio_wrapper::service_pump* pump = new st_asio_wrapper::service_pump();
  return *pump;
}

RobotServer* RobotServer::GetInstance() {
  static RobotServer* instance = new RobotServer();  // lives as long as the process
  return instance;
}

RobotServer::RobotServer() : length_server_base(ServicePump()) {}

RobotServer::~RobotServer() = default;

bool RobotServer::configureHook() {
  RTT::TaskContext* controller = hmi::Host().controller;
  RTT::base::AttributeBase* attribute = controller ? controller->getAttribute("active_robot_name") : nullptr;
  if (attribute) m_active_robot_name = attribute;
  if (!attribute || !m_active_robot_name.ready()) {
    LOG(ERROR) << "m_active_robot_name is not ready";
    return false;
  }
  return true;
}

bool RobotServer::startHook() {
  // The port can be moved (tests run several controllers side by side); 5050 otherwise.
  const char* setting = std::getenv("VARNOS_HMI_PORT");
  const int port = setting ? std::atoi(setting) : hmi::kPort;
  StartService(port > 0 && port < 65536 ? static_cast<unsigned short>(port) : hmi::kPort);
  return true;
}

void RobotServer::StartService(unsigned short port) {
  std::call_once(m_started, [this, port] {
    set_server_addr(port);
    ServicePump().start_service(1);
  });
}

std::shared_ptr<st_asio_wrapper::tcp::length_server_socket> RobotServer::create_object() {
  return std::make_shared<hmi::PendantConnection>(ServicePump());
}

bool RobotServer::on_accept(const std::shared_ptr<st_asio_wrapper::tcp::length_server_socket>& socket) {
  LOG(INFO) << "RobotServer recv new accept event";
  auto connection = std::static_pointer_cast<hmi::PendantConnection>(socket);
  {
    std::lock_guard<std::mutex> lock(m_main_mutex);
    if (m_main_client) del_socket(m_main_client);  // still served, no more notifications
    m_main_client = connection;
  }
  // A pendant that vanishes without closing is noticed after about 3 s.
  const int fd = socket->lowest_layer().native_handle();
  const int on = 1, idle = 1, interval = 1, count = 2;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
  if (!connection->Dispatcher().configureHook()) {
    LOG(ERROR) << "Robot servers' client configure failed, shouldn't happend";
    hmi::Host().exit_process(-1);
    return false;  // only where the exit is replaced (tests)
  }
  AlarmManager::Instance()->ShouldReportLogToHMI(false);
  return true;
}

std::shared_ptr<hmi::PendantConnection> RobotServer::MainClient() const {
  std::lock_guard<std::mutex> lock(m_main_mutex);
  return m_main_client;
}

bool RobotServer::SendCommand(unsigned short id, unsigned short argument, const char* payload, int length) {
  const uint32_t number = m_notification_counter.fetch_add(1);
  if (length < 0 || length > hmi::kMaxPayload || (length > 0 && !payload)) return false;
  std::shared_ptr<hmi::PendantConnection> main = MainClient();  // kept alive until sent
  if (!main || !main->is_connected()) return false;
  char body[hmi::kHeaderSize + hmi::kMaxPayload];
  hmi::EncodeBody(static_cast<uint16_t>(number), hmi::kKindNotification, id, argument, payload, length, body);
  return main->safe_send_msg(std::string(body, hmi::kHeaderSize + length));
}

bool RobotServer::IsMainClientValid() {
  std::shared_ptr<hmi::PendantConnection> main = MainClient();
  return main && main->is_connected();
}

void RobotServer::reset_main_client() {
  std::lock_guard<std::mutex> lock(m_main_mutex);
  m_main_client.reset();
}
