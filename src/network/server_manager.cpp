#include "network/server_manager.h"

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "network/client_manager.h"  // LinkInfoText
#include "network/socket_environment.h"

ServerSocket::ServerSocket(st_asio_wrapper::tcp::i_server& server, Iserver& owner, SocketEnvironment& env)
    : server_socket_base(server), SocketCommon(env), m_owner(owner) {
  SetSuffix("\r");
}

void ServerSocket::SetSuffix(const std::string& suffix) {
  auto packer = std::make_shared<st_asio_wrapper::ext::prefix_suffix_packer>();
  packer->prefix_suffix("", suffix);
  auto unpacker = std::make_shared<st_asio_wrapper::ext::prefix_suffix_unpacker>();
  unpacker->prefix_suffix("", suffix);
  set_packer(packer);
  set_unpacker(unpacker);
  SetCommonSuffix(suffix);
}

std::shared_ptr<SocketCommon> ServerSocket::SelfRef() {
  return std::shared_ptr<SocketCommon>(shared_from_this(), static_cast<SocketCommon*>(this));
}

void ServerSocket::reset() {
  RestSocketCache();
  server_socket_base::reset();
}

void ServerSocket::on_recv_error(const boost::system::error_code& ec) {
  m_owner.DelServerLink(shared_from_this());
  const std::string text = m_owner.GetLinkInfo();
  LOG(ERROR) << "socket recv error, code[" << ec.value() << " ], error_code_message : " << ec.message();
  m_env.Alarms().ReportLogInfo("13038", ALARM_SOURCE_SERVER, text, ALARM_LEVEL_NOTICE, false);
  LOG(INFO) << "server link: broken/been shut down";
}

void ServerSocket::on_unpack_error() {
  m_owner.DelServerLink(shared_from_this());
  const std::string text = m_owner.GetLinkInfo();
  m_env.Alarms().ReportLogInfo("13038", ALARM_SOURCE_SERVER, text, ALARM_LEVEL_NOTICE, false);
  LOG(ERROR) << "server socket" << text << "unpacker error";
  LOG(ERROR) << "can not unpack msg.";
  force_shutdown();
}

SingleServer::SingleServer(st_asio_wrapper::service_pump& pump, SocketEnvironment& env)
    : server_base(pump), m_env(env) {}

std::shared_ptr<ServerSocket> SingleServer::GetLink() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_link;
}

std::string SingleServer::GetLinkInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_link_info;
}

void SingleServer::DelServerLink(const std::shared_ptr<st_asio_wrapper::tcp::socket_base>& socket) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_link && std::static_pointer_cast<st_asio_wrapper::tcp::socket_base>(m_link) == socket) m_link.reset();
}

std::shared_ptr<st_asio_wrapper::tcp::server_socket_base> SingleServer::create_object() {
  return std::make_shared<ServerSocket>(*this, *this, m_env);
}

bool SingleServer::on_accept(const std::shared_ptr<st_asio_wrapper::tcp::server_socket_base>& socket) {
  std::shared_ptr<ServerSocket> link = std::static_pointer_cast<ServerSocket>(socket);
  std::shared_ptr<ServerSocket> previous;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    previous = m_link;
    m_link = link;
  }
  // The newest peer wins: the previous link is shut down.
  if (previous && previous->status() != st_asio_wrapper::tcp::link_status::force_shutting_down) {
    LOG(INFO) << "server link: been shut down.";
    previous->force_shutdown();
  }
  link->SetSuffix(m_server_suffix);
  link->SetExternSocket(m_is_extern_socket);
  link->Config();
  boost::system::error_code local_error, remote_error;
  const boost::asio::ip::tcp::endpoint local = link->lowest_layer().local_endpoint(local_error);
  const boost::asio::ip::tcp::endpoint remote = link->lowest_layer().remote_endpoint(remote_error);
  std::string info;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!local_error && !remote_error) m_link_info = LinkInfoText(local, remote);
    info = m_link_info;
  }
  link->set_keepalive(kKeepAliveIdle, kKeepAliveInterval, kKeepAliveProbes);
  LOG(INFO) << "New client arrive at server [" << info << "]";
  m_env.Alarms().ReportLogInfo("13035", ALARM_SOURCE_SERVER, info, ALARM_LEVEL_NOTICE, false);
  return true;
}
