/*
 * Runs one user TCP client from connecting to its end and tells the registry what becomes of the
 * link. The creating thread polls in WaitConnected, while the link's callbacks do the rest:
 * on_connect records the link text and the reconnect setting, and on_recv_error later uses that
 * setting to choose between reconnecting and removal. The link text is shared under its mutex, the
 * setting as an atomic.
 */
#include "network/client_manager.h"

#include <chrono>
#include <thread>

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "channel/system_variables.h"
#include "network/socket_environment.h"

std::string LinkInfoText(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote) {
  return local.address().to_string() + "," + std::to_string(local.port()) + "," + remote.address().to_string() + "," +
         std::to_string(remote.port());
}

ClientSocket::ClientSocket(st_asio_wrapper::service_pump& pump, IMatrix& matrix, SocketEnvironment& env,
                           std::weak_ptr<st_asio_wrapper::service_pump> keep_pump)
    : client_socket_base(pump), SocketCommon(env), m_matrix(matrix), m_keep_pump(std::move(keep_pump)) {
  SetSuffix("\r");
  // A refused message (command mode off) is dropped, not offered again.
  redeliver_refused_msg(false);
}

ClientSocket::~ClientSocket() { detach_callbacks(); }

void FrameBySuffix(st_asio_wrapper::tcp::client_socket_base& link, const std::string& suffix) {
  link.packer(std::make_shared<st_asio_wrapper::ext::prefix_suffix_packer>("", suffix));
  link.unpacker(std::make_shared<st_asio_wrapper::ext::prefix_suffix_unpacker>("", suffix));
}

void ClientSocket::SetSuffix(const std::string& suffix) {
  FrameBySuffix(*this, suffix);
  SetCommonSuffix(suffix);
}

std::string ClientSocket::GetLinkInfo() const {
  std::lock_guard<std::mutex> lock(m_link_info_mutex);
  return m_link_info;
}

// Once the pump is gone, lock() gives null and so does HoldConnection, so a late answer gets no
// connection.
std::shared_ptr<SocketCommon> ClientSocket::SelfRef() { return HoldConnection(m_keep_pump.lock(), shared_from_this()); }

bool ClientSocket::WaitConnected(int milliseconds) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Tested before the deadline, so a link that is up on the last pass still counts, and a wait
    // of 0 ms makes one check.
    if (is_connected()) {
      LOG(INFO) << "socket connect cost time: " << elapsed << " ms!";
      return true;
    }
    if (elapsed >= milliseconds) {
      const boost::asio::ip::tcp::endpoint server = get_server_addr();
      LOG(WARNING) << "ClientSocket connect to server [" << server.address().to_string() << ":" << server.port()
                   << "] failed! cost time: " << elapsed << " ms!";
      break;
    }
    if (TakeInterruptFlag()) {
      LOG(INFO) << "m_interrupt_compiling_flag trigger，socket connect cost time: " << elapsed << " ms!";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached on timeout and on program stop alike.
  force_shutdown(false);
  return false;
}

void ClientSocket::on_connect() {
  // Nothing of an earlier connection is read as this one's.
  RestSocketCache();
  boost::asio::ip::tcp::endpoint local, remote;
  if (local_endpoint(local) && remote_endpoint(remote)) {
    // The lock ends with this block: GetLinkInfo below takes the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard<std::mutex> lock(m_link_info_mutex);
    m_link_info = LinkInfoText(local, remote);
  }
  set_keepalive(kKeepAliveIdle, kKeepAliveInterval, kKeepAliveProbes);
  m_env.Alarms().ReportLogInfo("13016", ALARM_SOURCE_SERVER, m_name + GetLinkInfo(), ALARM_LEVEL_NOTICE, false);
  bool enable = false;
  channel::ReadSystemVariable("SOCKET_RECONNECT_ENABLE", enable);
  // Kept for on_recv_error, which goes by the setting read at connect time.
  m_reconnect_enable.store(enable);
  // A client made by a robot program is never connected again after its first link.
  set_reconnect(IsExternSocket() && enable);
  LOG(INFO) << "connecting success.";
}

unsigned short ClientSocket::LocalPort() {
  boost::asio::ip::tcp::endpoint local;
  if (!local_endpoint(local)) {
    LOG(ERROR) << "Get local port failed in on recv error handler";
    return 0;
  }
  return local.port();
}

void ClientSocket::on_recv_error(const boost::system::error_code& ec) {
  const unsigned short port = LocalPort();
  m_env.Alarms().ReportLogInfo("13026", ALARM_SOURCE_SERVER, m_name + "," + GetLinkInfo(), ALARM_LEVEL_MINOR, false);
  LOG(INFO) << "client link: broken/been shut down: " << ec.message();
  if (IsExternSocket() && m_reconnect_enable.load()) {
    // Only a link recorded as connected moves to reconnecting. Further errors while it is
    // reconnecting, or after the name was removed (-1), change nothing.
    if (m_matrix.GetClientLinkConnectState(m_name) == CLIENT_CONNECTED) {
      set_reconnect(true);  // the link connects again once this returns
      m_matrix.SetClientLinkConnectState(m_name, CLIENT_RECONNECTING, port);
    }
    return;
  }
  // The state is set before the removal, while the name is still registered.
  m_matrix.SetClientLinkConnectState(m_name, CLIENT_DISCONNECTED, port);
  m_matrix.DelClientLink(m_name, port);
}

void ClientSocket::on_unpack_error() {
  const unsigned short port = LocalPort();
  // Removed whatever the reconnect setting, unlike after a receive error. The port goes along
  // because the registry removes the client only when its port key matches.
  m_matrix.DelClientLink(m_name, port);
  m_env.Alarms().ReportLogInfo("13026", ALARM_SOURCE_SERVER, m_name + "," + GetLinkInfo(), ALARM_LEVEL_MINOR, false);
  // The link itself logs "can not unpack msg.", switches reconnecting off and closes.
}
