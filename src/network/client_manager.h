#pragma once

// The user TCP client behind a socket name: connects to its peer on the clients' pump,
// frames messages by its suffix, hands every received message to its SocketCommon part
// and reports link events to the registry (IMatrix).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <st_asio_wrapper/tcp/client_socket.h>

#include "network/socket_common.h"

// The recorded link state of a client.
enum ClientConnectStatus : int32_t { CLIENT_DISCONNECTED = 0, CLIENT_CONNECTED = 1, CLIENT_RECONNECTING = 2 };

// What client links report back to the registry (SocketManager); every call takes the
// registry lock.
class IMatrix {
 public:
  virtual ~IMatrix() {}
  // Removes the client from the registry when its port key equals `port`; true.
  virtual bool DelClientLink(const std::string& name, unsigned short port) = 0;
  virtual void SetClientLinkConnectState(const std::string& name, ClientConnectStatus status,
                                         unsigned short port) = 0;
  // The recorded state; -1 when the name is not registered.
  virtual int GetClientLinkConnectState(const std::string& name) = 0;
};

class ClientSocket : public st_asio_wrapper::tcp::client_socket_base,
                     public SocketCommon,
                     public std::enable_shared_from_this<ClientSocket> {
 public:
  // Keep-alive of client links: idle time and probe interval [s], probes.
  static constexpr int kKeepAliveIdle = 1;
  static constexpr int kKeepAliveInterval = 1;
  static constexpr int kKeepAliveProbes = 2;

  // `keep_pump` owns the pump: a delayed answer keeps it alive with the client.
  ClientSocket(st_asio_wrapper::service_pump& pump, IMatrix& matrix, SocketEnvironment& env,
               std::weak_ptr<st_asio_wrapper::service_pump> keep_pump);
  ~ClientSocket() override;

  // Creating thread: waits up to `milliseconds` for the link, or until the program-stop
  // flag is raised; on failure the client is shut down (no reconnection) and false.
  bool WaitConnected(int milliseconds);
  // Framing suffix of both directions and the one GetSuffix reports.
  void SetSuffix(const std::string& suffix);
  bool SendStrMsg(const std::string& msg) override { return send_msg(msg); }
  bool SafeSendStrMsg(const std::string& msg) override { return safe_send_msg(msg); }

  void SetName(const std::string& name) { m_name = name; }  // before the client starts
  const std::string& GetName() const { return m_name; }
  std::string GetLinkInfo() const;

 protected:
  bool on_msg_handle(std::string& msg) override { return on_msg_handler(msg); }
  void on_connect() override;
  void on_recv_error(const boost::system::error_code& ec) override;
  void on_unpack_error() override;
  std::shared_ptr<SocketCommon> SelfRef() override;

 private:
  // Local port of the current link; 0 (logged) when it cannot be read.
  unsigned short LocalPort();

  IMatrix& m_matrix;
  std::weak_ptr<st_asio_wrapper::service_pump> m_keep_pump;
  std::string m_name;
  mutable std::mutex m_link_info_mutex;
  std::string m_link_info;
  std::atomic<bool> m_reconnect_enable{false};
};

// Both directions of a user link framed by `suffix` alone (no prefix).
void FrameBySuffix(st_asio_wrapper::tcp::client_socket_base& link, const std::string& suffix);

// "local address,local port,remote address,remote port" of a link.
std::string LinkInfoText(const boost::asio::ip::tcp::endpoint& local, const boost::asio::ip::tcp::endpoint& remote);

// `link` as a connection that also keeps `owner` (its pump) alive; `link` is released
// first. A connection handed to another thread must not outlive its pump.
template <typename Owner, typename Link>
std::shared_ptr<SocketCommon> HoldConnection(std::shared_ptr<Owner> owner, std::shared_ptr<Link> link) {
  if (!owner || !link) return nullptr;
  struct Hold {
    std::shared_ptr<Owner> owner;
    std::shared_ptr<Link> link;
  };
  auto hold = std::make_shared<Hold>(Hold{std::move(owner), std::move(link)});
  return std::shared_ptr<SocketCommon>(hold, static_cast<SocketCommon*>(hold->link.get()));
}
