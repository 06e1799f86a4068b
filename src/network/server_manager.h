#pragma once

// A user TCP server behind a socket name: SingleServer listens on one port on a pump of
// its own and keeps at most one accepted link (the newest peer replaces the previous
// one); ServerSocket is that link, with its SocketCommon part.

#include <memory>
#include <mutex>
#include <string>

#include <st_asio_wrapper/tcp/server_socket.h>

#include "network/socket_common.h"

class ServerSocket;

// What a server link reports back to its server.
class Iserver {
 public:
  virtual ~Iserver() {}
  virtual std::string GetLinkInfo() = 0;
  // Forgets `socket` when it is the current link.
  virtual void DelServerLink(const st_asio_wrapper::tcp::server_socket_base* socket) = 0;
  // What keeps the server (its pump) alive; empty once it is being closed.
  virtual std::shared_ptr<void> KeepAlive() = 0;
};

class ServerSocket : public st_asio_wrapper::tcp::server_socket_base,
                     public SocketCommon,
                     public std::enable_shared_from_this<ServerSocket> {
 public:
  ServerSocket(st_asio_wrapper::tcp::i_server& server, Iserver& owner, SocketEnvironment& env);
  ~ServerSocket() override;

  void SetSuffix(const std::string& suffix);
  bool SendStrMsg(const std::string& msg) override { return send_msg(msg); }
  bool SafeSendStrMsg(const std::string& msg) override { return safe_send_msg(msg); }

 protected:
  bool on_msg_handle(std::string& msg) override { return on_msg_handler(msg); }
  void on_recv_error(const boost::system::error_code& ec) override;
  void on_unpack_error() override;
  std::shared_ptr<SocketCommon> SelfRef() override;

 private:
  Iserver& m_owner;
};

class SingleServer : public st_asio_wrapper::tcp::server_base, public Iserver {
 public:
  // Keep-alive of accepted links: idle time and probe interval [s], probes.
  static constexpr int kKeepAliveIdle = 10;
  static constexpr int kKeepAliveInterval = 10;
  static constexpr int kKeepAliveProbes = 2;

  SingleServer(st_asio_wrapper::service_pump& pump, SocketEnvironment& env);

  // Set before the server listens.
  void SetName(const std::string& name) { m_name = name; }
  void SetServerSuffix(const std::string& suffix) { m_server_suffix = suffix; }
  void SetExternSocket(bool on) { m_is_extern_socket = on; }
  const std::string& GetName() const { return m_name; }

  // The current link; empty when no peer is connected.
  std::shared_ptr<ServerSocket> GetLink();
  std::string GetLinkInfo() override;
  void DelServerLink(const st_asio_wrapper::tcp::server_socket_base* socket) override;
  // The pump the server lives in (set once it is made).
  void SetKeepAlive(std::weak_ptr<void> owner) { m_owner = std::move(owner); }
  std::shared_ptr<void> KeepAlive() override { return m_owner.lock(); }

 protected:
  int async_accept_num() override { return 1; }
  std::shared_ptr<st_asio_wrapper::tcp::server_socket_base> create_object() override;
  bool on_accept(const std::shared_ptr<st_asio_wrapper::tcp::server_socket_base>& socket) override;

 private:
  SocketEnvironment& m_env;
  std::string m_name;
  std::string m_server_suffix = "\r";
  bool m_is_extern_socket = false;
  std::mutex m_mutex;
  std::string m_link_info;
  std::shared_ptr<ServerSocket> m_link;
  std::weak_ptr<void> m_owner;
};

using ServerPump = st_asio_wrapper::tcp::single_service_pump<SingleServer>;
