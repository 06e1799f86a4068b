#pragma once

// The process-wide registry of the user TCP sockets: named clients and servers that robot
// programs (and the teach pendant) create and use to exchange text, bytes and numbers,
// plus the one socket stored in the system variables, which start-up creates again and
// which alone runs the text command mode. Names are unique across clients and servers;
// at most kMaxSockets are registered.
//
// Threads: robot program tasks, the pendant server and the stored socket's retry tasks
// call in; the client links' handlers call the IMatrix operations from the clients' pump
// (4 threads). Every registry access holds m_mutex (recursive); CreateSocket holds it for
// the whole creation, a client's connection wait included. The per-socket operations
// release it before they act on the socket.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <st_asio_wrapper/service_pump.h>
#include <st_asio_wrapper/tcp/multi_client.h>

#include "network/client_manager.h"
#include "network/event_loop.h"
#include "network/server_manager.h"

class SocketEnvironment;

// The kind asked for at creation: 1 client, anything else a server (recorded as 2).
enum SocketType : int32_t { SOCKET_CLIENT = 1, SOCKET_SERVER = 2 };

// One registered socket as the pendant receives it (little-endian, 56 bytes). Texts are
// cut to their field and zero-padded; a full field has no terminating zero.
#pragma pack(push, 4)
struct SocketInfo {
  char name[16];
  char ip[16];       // a client's peer address, "0.0.0.0" for a server
  int32_t port;      // a client's peer port, a server's listening port
  int32_t type;      // SocketType
  int32_t state;     // client: ClientConnectStatus; server: 1 while it holds a link
  uint8_t reconnect; // left 0 here
  char suffix[11];
};
#pragma pack(pop)
static_assert(sizeof(SocketInfo) == 56, "SocketInfo is the pendant's 56-byte record");

// Inserts the stored socket's reconnection switch into the system variables (older
// databases lack it).
extern const char* const INSERT_GLOBAL_VARIABLES_RECONNECT_ENABLE_SQL;

class SocketManager : public IMatrix {
 public:
  static constexpr int kMaxSockets = 10;
  // Results of CreateSocket.
  enum CreateResult : int {
    kCreated = 0,
    kRefused = -1,        // registry full; client object, configuration or server start failed
    kNameConflict = -2,   // name registered with other settings, or as a server
    kPortReserved = -3,   // reserved or registered port
    kNotConnected = -4,   // client not connected within its wait (or the wait was abandoned)
    kPortInUse = -5,      // the server's port is held on this machine (a listener, a bound connection)
    kStoredName = -6,     // a program asked for the stored socket's name
    kInvalidAddress = -7  // client address does not parse
  };
  // Connection waits of a new client [ms]: created by a program, or otherwise.
  static constexpr int kProgramConnectWaitMs = 500;
  static constexpr int kStoredConnectWaitMs = 100;
  static constexpr int kClientPumpThreads = 4;
  // Stored socket retries: first client attempt, pause between attempts, server attempts.
  static constexpr int kFirstRetryDelayMs = 1000;
  static constexpr int kRetryPauseMs = 6000;
  static constexpr int kServerAttempts = 10;
  // After those, the stored server is tried on every this many pauses (30 s).
  static constexpr int kSlowRetryFactor = 5;

  // The process-wide registry, bound to the running controller.
  static SocketManager* GetInstance();
  explicit SocketManager(SocketEnvironment& env);
  ~SocketManager() override;
  // Ends the retry tasks, closes every socket and stops the pumps (the controller's
  // orderly stop, before its components stop). Nothing can be created afterwards.
  void CloseAll();
  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

  // `type` 1 makes a client, anything else a server; `suffix` is rewritten by
  // ReplaceSuffix. 0 when the socket exists afterwards, else a CreateResult.
  int CreateSocket(const std::string& ip, int port, const std::string& name, SocketType& type, std::string& suffix,
                   bool from_program);
  int CreateClient(const std::string& ip, int port, const std::string& name, const std::string& suffix,
                   bool from_program);
  int CreateServer(int port, const std::string& name, const std::string& suffix, bool from_program);
  // 1 name free; 0 identical client exists (its suffix replaced); -2 conflict.
  int CheckNameConflict(const std::string& ip, int port, const std::string& name, SocketType& type,
                        const std::string& suffix);
  bool CheckClientIPAndPortConflict(const std::string& ip, const int& port);
  // 0, -3 or -5.
  int CheckDomainsConflict(int port);
  // What the controller keeps `port` for, so that no user server takes it: a port it
  // serves ("the teach pendant's port"), or 22 and 5050, which are always kept; empty when
  // a user server may take it.
  std::string ControllerUseOf(int port);
  // True when a socket of this machine listens on the port (or the text is no port), as
  // the kernel's socket tables tell; the probe opens no connection.
  bool IsListening(const std::string& port);

  // True also for an unregistered name. A server is always closed at once, its pump's
  // thread waited for (`wait` makes no difference).
  bool CloseSocket(const std::string& name, bool wait);
  bool CloseClient(const std::string& name);
  bool CloseServer(const std::string& name, bool wait);

  bool IsEndpointExist(const std::string& name);
  // 1 or 2; 0 when absent.
  int QuerySocketType(std::string name);
  // Client: registered; server: registered and holding a link.
  bool IsSocketExist(const std::string& name);
  bool IsSocketConnected(const std::string& name);
  std::shared_ptr<ClientSocket> FindClient(const std::string& name);
  std::shared_ptr<SingleServer> FindServer(const std::string& name);

  // Per-socket operations on a client or a server's current link. An unregistered name
  // or a server without a link touches nothing: empty text, 0, false.
  std::string GetCommonSuffix(const std::string& name);
  void ClearSocketBuff(const std::string& name);
  int GetReadBufferSize(const std::string& name);
  bool ReadString(const std::string& name, std::string& text);
  int ReadBit(const std::string& name, int count, bool* bits);
  int ReadByte(const std::string& name, int count, unsigned char* bytes);
  int ReadInt(const std::string& name, int count, int* values);
  int ReadDouble(const std::string& name, int count, double* values);
  // Queue the data with the suffix appended, waiting while the send queue is full. False
  // for an unusable socket, a full queue on a link that is no longer connected, or a
  // message that with its suffix exceeds 65,535 bytes.
  bool SendString(const std::string& name, const std::string& text);
  bool SendInt(const std::string& name, int value);  // 4 bytes, little-endian
  bool SendBytes(const std::string& name, const char* data, int length);
  bool SendByte(const std::string& name, char byte);

  int GetSocketInfoList(std::vector<SocketInfo>& list);
  // Trims, turns an empty suffix into CR and the escape words \r \n \t \\ \0 into
  // characters (\0 into CR).
  static void ReplaceSuffix(std::string& suffix);

  bool DelClientLink(const std::string& name, unsigned short port) override;
  void SetClientLinkConnectState(const std::string& name, ClientConnectStatus status, unsigned short port) override;
  int GetClientLinkConnectState(const std::string& name) override;

  // Start-up: creates the stored socket again when its reconnection is enabled (inserting
  // the missing switch into the database otherwise): a client in the background, a
  // server at once and, when that fails, in the background.
  void socketAutoReconnect();
  // Creates the stored socket from its settings; writes its name into `name`. The result
  // of CreateSocket, or 1 when the settings are incomplete.
  int AutoCreateSocket(std::string& name);
  // The stored server's attempts from `first` to kServerAttempts - 1, each failure
  // followed by the retry pause (kRetryPauseMs); alarm 13050 after the last. Then on,
  // every kSlowRetryFactor pauses, an attempt whenever the port is free, until it
  // listens, the registry holds its name or the manager shuts down.
  void ReconnectLoop(int first = 0);
  // The pause between the stored socket's attempts (kRetryPauseMs); tests shorten it.
  void SetRetryPause(int ms) { m_retry_pause_ms.store(ms); }

 private:
  struct Entry {
    std::shared_ptr<SocketInfo> info;
    int port_key;    // client: local port of its link; server: listening port
    std::string ip;  // as requested (the record's field may be cut)
  };

  std::shared_ptr<SocketCommon> FindConnection(const std::string& name);
  void Report(const char* code, int source, const std::string& argument, int level);
  void RemoveClient(const std::string& name);
  // Drops `client` on the clients' pump, off the client's own callbacks.
  void Release(std::shared_ptr<ClientSocket> client);
  // Waits `ms` or until the manager shuts down; false when it shuts down.
  bool PauseRetry(int ms);
  void ClientRetryTask();
  // One attempt of the stored server (logged); true when it was created.
  bool ServerAttempt(int attempt, std::string& name);

  SocketEnvironment& m_env;
  // Shared with the connections handed to other threads (HoldConnection).
  std::shared_ptr<st_asio_wrapper::service_pump> m_service_pump;
  st_asio_wrapper::tcp::multi_client_base<ClientSocket> m_client_pool;

  std::recursive_mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<ServerPump>> m_servers;
  std::unordered_map<std::string, std::shared_ptr<ClientSocket>> m_clients;
  std::unordered_map<std::string, Entry> m_socket_infos;

  // Stored socket retries: stopped by the destructor.
  std::mutex m_retry_mutex;
  std::condition_variable m_retry_wake;
  bool m_stopping = false;
  std::atomic<int> m_retry_pause_ms{kRetryPauseMs};
  std::thread m_server_retry;
  std::shared_ptr<EventLoop<std::function<void()>>> m_event_loop;
};
