#include "network/server_manager.h"

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "network/client_manager.h"  // LinkInfoText
#include "network/socket_environment.h"

ServerSocket::ServerSocket(st_asio_wrapper::tcp::i_server& server, Iserver& owner, SocketEnvironment& env)
    : server_socket_base(server), SocketCommon(env), m_owner(owner) {
  SetSuffix("\r");
  // A refused message (command mode off) is dropped, not offered again.
  redeliver_refused_msg(false);
}

ServerSocket::~ServerSocket() { detach_callbacks(); }

void ServerSocket::SetSuffix(const std::string& suffix) {
  FrameBySuffix(*this, suffix);
  SetCommonSuffix(suffix);
}

std::shared_ptr<SocketCommon> ServerSocket::SelfRef() { return HoldConnection(m_owner.KeepAlive(), shared_from_this()); }

void ServerSocket::on_recv_error(const boost::system::error_code& ec) {
  m_owner.DelServerLink(this);
  const std::string text = m_owner.GetLinkInfo();
  LOG(ERROR) << "socket recv error, code[" << ec.value() << " ], error_code_message : " << ec.message();
  m_env.Alarms().ReportLogInfo("13038", ALARM_SOURCE_SERVER, text, ALARM_LEVEL_NOTICE, false);
  LOG(INFO) << "server link: broken/been shut down";
  server_socket_base::on_recv_error(ec);
}

void ServerSocket::on_unpack_error() {
  m_owner.DelServerLink(this);
  const std::string text = m_owner.GetLinkInfo();
  m_env.Alarms().ReportLogInfo("13038", ALARM_SOURCE_SERVER, text, ALARM_LEVEL_NOTICE, false);
  LOG(ERROR) << "server socket" << text << "unpacker error";
  // The link itself logs "can not unpack msg." and closes.
  server_socket_base::on_unpack_error();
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

void SingleServer::DelServerLink(const st_asio_wrapper::tcp::server_socket_base* socket) {
  std::shared_ptr<ServerSocket> released;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_link.get() == socket) released.swap(m_link);
  }
  if (released) release_later(std::move(released));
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
  if (previous && previous->get_link_status() != st_asio_wrapper::tcp::link_status::force_shutdown) {
    LOG(INFO) << "server link: been shut down.";
    previous->force_shutdown(false);
  }
  if (previous) {
    del_socket(previous.get());
    release_later(std::move(previous));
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
