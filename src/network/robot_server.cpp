#include "network/robot_server.h"

#include <glog/logging.h>

#include <cstdlib>
#include <cstring>

#include <rtt/TaskContext.hpp>

#include "alarm/alarm_manager.h"
#include "network/robot_server_socket.h"
#include "st_asio_wrapper/ext/length_packer.h"

namespace hmi {

// One accepted pendant connection: the link, framed by a 2-byte length, and its command
// dispatcher. A body the dispatcher refuses is dropped and the next waits a little.
class PendantConnection : public st_asio_wrapper::tcp::server_socket_base {
 public:
  explicit PendantConnection(st_asio_wrapper::tcp::i_server& server)
      : server_socket_base(server), m_dispatcher([this](const std::string& body) { return safe_send_msg(body); }) {
    packer(std::make_shared<st_asio_wrapper::ext::packer>());
    unpacker(std::make_shared<st_asio_wrapper::ext::unpacker>());
    redeliver_refused_msg(false);
  }
  ~PendantConnection() override { detach_callbacks(); }
  RobotServerSocket& Dispatcher() { return m_dispatcher; }

 protected:
  bool on_msg_handle(std::string& body) override { return m_dispatcher.on_msg_handle(body); }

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

RobotServer::RobotServer() : server_base(ServicePump()) { ServicePump().add_service(this); }

RobotServer::~RobotServer() { ServicePump().remove_service(this); }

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

unsigned short RobotServer::ConfiguredPort() {
  // The port can be moved (tests run several controllers side by side); 5050 otherwise.
  const char* setting = std::getenv("VARNOS_HMI_PORT");
  const int port = setting ? std::atoi(setting) : hmi::kPort;
  return port > 0 && port < 65536 ? static_cast<unsigned short>(port) : hmi::kPort;
}

bool RobotServer::startHook() {
  StartService(ConfiguredPort());
  return true;
}

void RobotServer::StartService(unsigned short port) {
  std::call_once(m_started, [this, port] {
    set_server_addr(port);
    ServicePump().start_service(1);
    m_service_started = true;
  });
}

bool RobotServer::ListenAgain() {
  if (!m_service_started) return startHook() && is_listening();
  if (is_listening()) return true;
  // Without a listener nothing runs on the pump (no link was ever accepted): starting it
  // again opens the listener on the same address.
  ServicePump().stop_service();
  ServicePump().start_service(1);
  return is_listening();
}

std::shared_ptr<st_asio_wrapper::tcp::server_socket_base> RobotServer::create_object() {
  return std::make_shared<hmi::PendantConnection>(*this);
}

bool RobotServer::on_accept(const std::shared_ptr<st_asio_wrapper::tcp::server_socket_base>& socket) {
  LOG(INFO) << "RobotServer recv new accept event";
  auto connection = std::static_pointer_cast<hmi::PendantConnection>(socket);
  {
    // The previous main client stays in the pool, still served, without notifications.
    std::lock_guard<std::mutex> lock(m_main_mutex);
    m_main_client = connection;
  }
  // A pendant that vanishes without closing is noticed after about 3 s.
  socket->set_keepalive(1, 1, 2);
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
