#pragma once

// The teach-pendant (HMI) server on TCP port 5050: it accepts pendant connections (the
// newest is the main client), hands each received command to its connection's dispatcher
// (hmi::RobotServerSocket) and pushes the notifications of every component to the main
// client.
//
// Threads: one service thread (the pump's only worker) accepts, reads, dispatches and
// replies for every connection. SendCommand and IsMainClientValid may be called from any
// thread; replies and notifications meet as whole frames in the main client's queue.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <rtt/Attribute.hpp>

#include "network/hmi_protocol.h"
#include "st_asio_wrapper/service_pump.h"
#include "st_asio_wrapper/tcp/server_socket.h"

namespace hmi {

// Notification ids and payload limit used by the components that notify the pendant.
constexpr unsigned short HMI_SEND_SYSTEM_STATE = 8;
// Arguments of HMI_SEND_SYSTEM_STATE: robot state (int32), program state and cause
// (2 x int32), alarm text ("<row id>$<code>$<source>$<argument>"), operating mode (int32).
constexpr unsigned short kSystemStateRobot = 0;
constexpr unsigned short kSystemStateProgram = 1;
constexpr unsigned short kSystemStateAlarmText = 2;
constexpr unsigned short kSystemStateMode = 4;
constexpr unsigned short RC_NOTIFY_PP_REFRESH = 150;
constexpr unsigned short RC_NOTIFY_ERROR_LEVEL_ALARM = 294;
constexpr int kMaxNotificationPayload = kMaxPayload;

class PendantConnection;

}  // namespace hmi

class RobotServer : public st_asio_wrapper::tcp::server_base {
 public:
  static RobotServer* GetInstance();
  ~RobotServer() override;

  // Binds the controller's attribute "active_robot_name" (controller from hmi::Host());
  // false, logged, when it is missing.
  bool configureHook();
  // StartService(ConfiguredPort()); true.
  bool startHook();
  // Port 5050, or the port of the environment variable VARNOS_HMI_PORT when it is set.
  static unsigned short ConfiguredPort();
  // Listens on `port` of all IPv4 addresses with one service thread; a second call does
  // nothing. A port another program holds is logged, and nothing listens (is_listening()).
  void StartService(unsigned short port = hmi::kPort);
  // Not listening (its port was taken, or the service never started): listens now, on the
  // address of the first start (startHook when there was none). True when it listens.
  // Not on the service thread.
  bool ListenAgain();
  // The address the server listens on (tests bind port 0).
  boost::asio::ip::tcp::endpoint ListeningAddress() const { return local_endpoint(); }

  // Sends notification `id` to the main client: false (dropped) without a connected main
  // client and for a length outside 0..4086. Every call uses up one notification number.
  virtual bool SendCommand(unsigned short id, unsigned short argument, const char* payload, int length);
  // True when a main client is set and connected.
  virtual bool IsMainClientValid();
  // Forgets the main client (its connection stays open and served).
  void reset_main_client();

  // The pump that runs the server and all its connections with one thread. Made on first
  // use and never destroyed: components notify the pendant from their threads until the
  // process ends, so neither the server nor its pump may go away before them.
  static st_asio_wrapper::service_pump& ServicePump();

 protected:
  RobotServer();
  // One accept at a time: the newest connection is the main client.
  int async_accept_num() override { return 1; }
  std::shared_ptr<st_asio_wrapper::tcp::server_socket_base> create_object() override;
  bool on_accept(const std::shared_ptr<st_asio_wrapper::tcp::server_socket_base>& socket) override;

 private:
  std::shared_ptr<hmi::PendantConnection> MainClient() const;

  RTT::Attribute<std::string> m_active_robot_name;
  mutable std::mutex m_main_mutex;
  std::shared_ptr<hmi::PendantConnection> m_main_client;
  std::atomic<uint32_t> m_notification_counter{0};
  std::once_flag m_started;
  std::atomic<bool> m_service_started{false};
};
