/*
 * Keeps the registry of named user sockets and carries out their creation, closing, queries, reads
 * and sends. A name has its description in m_socket_infos and its live object in m_clients or
 * m_servers; clients share one service pump, while a server has its own. The maps are guarded by
 * one recursive lock, as locked methods call one another. A socket is entered only once it has
 * connected or listens. Reads and sends look the connection up under the lock and use it after the
 * lock is released, and link events come back in through the methods at the end.
 */
#include "network/socket_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "channel/system_variables.h"
#include "network/socket_environment.h"
#include "util/net/port_probe.h"

namespace {

// Ports no user server may take (beside those the controller serves, wherever they are
// set), and the addresses a client may not combine with them.
const std::set<int> occupy_port = {22, 5050};
const std::set<std::string> occupy_IP = {"0.0.0.0", "127.0.0.1", "192.168.0.160", "192.168.1.160", "192.168.2.160"};

// Ports are checked against this before they are narrowed to unsigned short; without the check
// 65536 would turn into port 0.
constexpr int kMaxPort = 65535;

// Copies `text` into a fixed field: at most `size` bytes, zero-padded.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  // Clearing first gives the zero padding. A text of N bytes or more fills the field and leaves no
  // ending zero, so readers must stop at the field's size.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

}  // namespace

// The environment is complete before the registry's constructor runs, so at process exit it is
// destroyed after the registry that refers to it.
SocketManager* SocketManager::GetInstance() {
  static SocketManager instance(SocketEnvironment::ForController());
  return &instance;
}

// The client pool is built on the pump, so m_service_pump must stay declared before m_client_pool
// in the class: members are initialised in the order of declaration.
SocketManager::SocketManager(SocketEnvironment& env)
    : m_env(env),
      m_service_pump(std::make_shared<st_asio_wrapper::service_pump>()),
      m_client_pool(*m_service_pump) {
  // The alarm intake must outlive the registry (process exit destroys in reverse order).
  m_env.Alarms();
}

SocketManager::~SocketManager() { CloseAll(); }

// Shuts down in stages: the retry thread first, then the maps are emptied under the lock, and last
// the pumps are stopped with the lock released. The destructor runs it again after an explicit
// call, which then finds the maps empty.
void SocketManager::CloseAll() {
  {
    // Setting the flag under the retry mutex keeps a waiting thread from missing it between its
    // check of the flag and its sleep.
    std::lock_guard<std::mutex> lock(m_retry_mutex);
    m_stopping = true;
  }
  m_retry_wake.notify_all();
  m_event_loop.reset();
  // Joined before the registry lock is taken, since a retry in the middle of a registry call could
  // not finish while this thread held that lock. After an earlier CloseAll the thread is no longer
  // joinable and is passed over.
  if (m_server_retry.joinable()) m_server_retry.join();
  std::unordered_map<std::string, std::shared_ptr<ServerPump>> servers;
  std::unordered_map<std::string, std::shared_ptr<ClientSocket>> clients;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_client_pool.shutdown_all();
    // Swapping moves the last registry references into locals, so nothing is destroyed while the
    // lock is held and a late link event finds no entry.
    clients.swap(m_clients);
    servers.swap(m_servers);
    m_socket_infos.clear();
  }
  // Link callbacks may still wait for the registry lock: let them end before the links go.
  // A connection held elsewhere (a delayed answer) keeps its pump's memory, not its work.
  m_service_pump->stop_service();
  // A context that has stopped or run out of work runs nothing in poll() until it is restarted;
  // without this the references posted by Release() would stay queued.
  m_service_pump->context().restart();
  m_service_pump->context().poll();  // the clients released on the pump
  for (const auto& server : servers) server.second->stop_service();
  servers.clear();
  clients.clear();
}

void SocketManager::Report(const char* code, int source, const std::string& argument, int level) {
  m_env.Alarms().ReportLogInfo(code, static_cast<ALARM_SOURCE>(source), argument, static_cast<ALARM_LEVEL>(level),
                               false);
}

// ------------------------------------------------------------------------------ creation

int SocketManager::CreateSocket(const std::string& ip, int port, const std::string& name, SocketType& type,
                                std::string& suffix, bool from_program) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::string stored_name;
  if (from_program && channel::ReadSystemVariable("SOCKET_NAME", stored_name) && name == stored_name) {
    LOG(ERROR) << "vk socket name is conflict with extern socket!";
    return kStoredName;
  }
  ReplaceSuffix(suffix);
  const int r = CheckNameConflict(ip, port, name, type, suffix);
  // Only a positive result means that the name is free. Anything else is already the final answer,
  // including kCreated for a client that exists and was just given its new suffix.
  if (r > 0) {
    // Counted after the name check, so asking again for an existing client still succeeds when the
    // registry is full.
    if (static_cast<int>(m_socket_infos.size()) >= kMaxSockets) {
      LOG(WARNING) << "Socket reach upper limit, created failed";
      Report("13017", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_ERROR);
      return kRefused;
    }
    return type == SOCKET_CLIENT ? CreateClient(ip, port, name, suffix, from_program)
                                 : CreateServer(port, name, suffix, from_program);
  }
  if (!from_program) Report("13032", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_ERROR);
  return r;
}

// Gives 1 for an unused name. A name in use is accepted only for a client asked for with the same
// address text and peer port: it keeps its connection and takes the new suffix. For a client
// recorded with port 6000, asking for 6000 again gives kCreated, and asking for 6001 gives
// kNameConflict. A server name in use is a conflict even with equal arguments.
int SocketManager::CheckNameConflict(const std::string& ip, int port, const std::string& name, SocketType& type,
                                     const std::string& suffix) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_socket_infos.find(name);
  if (it == m_socket_infos.end()) return 1;
  const SocketInfo& info = *it->second.info;
  const int recorded = info.type;
  const int asked = type == SOCKET_CLIENT ? SOCKET_CLIENT : SOCKET_SERVER;
  // Compares with the address kept whole in the entry, because the one in SocketInfo may have been
  // cut to its field.
  if (recorded != asked || ip != it->second.ip || port != info.port || recorded == SOCKET_SERVER) {
    return kNameConflict;
  }
  const auto client = m_clients.find(name);
  if (client != m_clients.end()) client->second->SetSuffix(suffix);
  // The suffix lives in two places, the connection and the listed description, and both must
  // change together.
  CopyField(it->second.info->suffix, suffix);
  return kCreated;
}

bool SocketManager::CheckClientIPAndPortConflict(const std::string& ip, const int& port) {
  // Both must match: port 5050 on the loopback address is refused, while port 5050 on an address
  // outside the list, or port 6000 on loopback, passes.
  return occupy_port.count(port) != 0 && occupy_IP.count(ip) != 0;
}

// Checks the address, connects, and registers the client only after the connection stands, so a
// failed attempt leaves no entry behind. The registry lock is held while it waits for the
// connection.
int SocketManager::CreateClient(const std::string& ip, int port, const std::string& name, const std::string& suffix,
                                bool from_program) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  boost::system::error_code ec;
  // Takes numeric addresses only; a host name is not resolved and ends as kInvalidAddress.
  boost::asio::ip::make_address(ip, ec);
  if (ec || port < 1 || port > kMaxPort) {
    LOG(ERROR) << "invalid IP address:" << ip << " (port " << port << ")";
    if (!from_program) Report("13054", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_ERROR);
    return kInvalidAddress;
  }
  if (CheckClientIPAndPortConflict(ip, port)) {
    if (!from_program) Report("13049", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_MINOR);
    return kPortReserved;
  }
  // Connecting is asynchronous work on this pump, so the pump has to be running before the wait
  // below.
  m_service_pump->start_service(kClientPumpThreads);
  std::shared_ptr<ClientSocket> client = m_client_pool.create_object(
      static_cast<IMatrix&>(*this), m_env, std::weak_ptr<st_asio_wrapper::service_pump>(m_service_pump));
  client->set_server_addr(static_cast<unsigned short>(port), ip);
  client->SetName(name);
  client->SetSuffix(suffix);
  client->SetExternSocket(!from_program);
  // Moves `client` away, so the pointer is empty afterwards and the caller has to return at once.
  auto fail = [&] {
    m_client_pool.force_shutdown(client);
    Release(std::move(client));
    Report("13017", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_ERROR);
    return kRefused;
  };
  if (!client->Config()) {
    LOG(ERROR) << "CreateClient failed, Config failed!";
    return fail();
  }
  m_client_pool.add_socket(client);
  // A timeout is answered with kNotConnected and without an alarm, unlike the failures that go
  // through fail().
  if (!client->WaitConnected(from_program ? kProgramConnectWaitMs : kStoredConnectWaitMs)) {
    m_client_pool.force_shutdown(client);
    Release(std::move(client));
    return kNotConnected;
  }
  if (!client->Config()) {
    LOG(ERROR) << "CreateClient failed, Config failed!";
    return fail();
  }
  // The local port is known only now that the connection stands; it becomes the entry's port_key.
  boost::asio::ip::tcp::endpoint local;
  client->local_endpoint(local);
  auto info = std::make_shared<SocketInfo>();
  std::memset(info.get(), 0, sizeof(SocketInfo));
  CopyField(info->name, name);
  CopyField(info->ip, ip);
  CopyField(info->suffix, suffix);
  info->type = SOCKET_CLIENT;
  // The requested peer port: re-creating the same client compares against it.
  info->port = port;
  info->state = client->is_connected() ? CLIENT_CONNECTED : CLIENT_DISCONNECTED;
  // Two ports are kept for different questions. For a client to peer port 6000 from local port
  // 40001, info->port is 6000 and serves the name check, while port_key is 40001 and serves the
  // check for servers and the matching of link events.
  m_socket_infos[name] = Entry{info, local.port(), ip};
  m_clients[name] = client;
  return kCreated;
}

// The port is checked before a pump is made, and the name is entered only once the pump listens,
// so a failed creation leaves the registry as it was.
int SocketManager::CreateServer(int port, const std::string& name, const std::string& suffix, bool from_program) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int c = CheckDomainsConflict(port);
  if (c != 0) {
    if (!from_program) Report("13051", ALARM_SOURCE_PROGRAM, std::to_string(port), ALARM_LEVEL_ERROR);
    LOG(INFO) << "CheckDomainsConflict res:" << c;
    return c;
  }
  // The alarm of a server that does not listen names its port too.
  const std::string name_and_port = name + " " + std::to_string(port);
  auto pump = std::make_shared<ServerPump>(m_env);
  // The cast loses nothing, since CheckDomainsConflict has already refused ports outside 1 to
  // 65535.
  if (!pump->set_server_addr(static_cast<unsigned short>(port))) {
    Report("13034", ALARM_SOURCE_SERVER, name_and_port, ALARM_LEVEL_MINOR);
    return kRefused;
  }
  pump->SetName(name);
  pump->SetServerSuffix(suffix);
  pump->SetExternSocket(!from_program);
  pump->SetKeepAlive(pump);
  pump->start_service(1);  // listens
  if (!pump->is_listening()) {
    Report("13034", ALARM_SOURCE_PROGRAM, name_and_port, ALARM_LEVEL_MINOR);
    return kRefused;
  }
  m_servers[name] = pump;
  auto info = std::make_shared<SocketInfo>();
  std::memset(info.get(), 0, sizeof(SocketInfo));
  CopyField(info->name, name);
  CopyField(info->ip, std::string("0.0.0.0"));
  CopyField(info->suffix, suffix);
  info->type = SOCKET_SERVER;
  info->port = port;
  // A server's port_key is its listening port, so the entry itself keeps a second server off that
  // port.
  m_socket_infos[name] = Entry{info, port, "0.0.0.0"};
  Report("13033", ALARM_SOURCE_SERVER, name, ALARM_LEVEL_NOTICE);
  return kCreated;
}

// Tells what the controller uses a port for, or gives an empty text when it does not. The served
// ports come first because they have a description of their own; the fixed list gives only a
// general one.
std::string SocketManager::ControllerUseOf(int port) {
  for (const auto& served : m_env.ControllerPorts()) {
    if (served.first == port) return served.second;
  }
  return occupy_port.count(port) != 0 ? "a port the controller keeps for itself" : std::string();
}

// Gives 0 when a server may take the port. The cheap checks, range, controller use and registry,
// come before the questions to the system, and they answer kPortReserved where the system's answer
// is kPortInUse.
int SocketManager::CheckDomainsConflict(int port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (port < 1 || port > kMaxPort) return kPortReserved;
  const std::string use = ControllerUseOf(port);
  if (!use.empty()) {
    LOG(WARNING) << "A user server may not take port " << port << ": " << use;
    return kPortReserved;
  }
  // What a port is taken by on this machine: a server's listening port, a client's local
  // port.
  for (const auto& entry : m_socket_infos) {
    if (entry.second.port_key == port) return kPortReserved;
  }
  if (IsListening(std::to_string(port))) return kPortInUse;
  // Held without a listener: a connection of this machine bound to the port (a client
  // given it from the temporary-port range) keeps a server from binding it as well.
  return util::net::PortFree(port) ? 0 : kPortInUse;
}

// Text that is not wholly a number counts as listening, so a port that cannot be judged is never
// reported as free.
bool SocketManager::IsListening(const std::string& port) {
  // Read from the kernel's tables, never by connecting: a holder that listens and never
  // accepts would fill its queue with the probes and then hold a connect (and this
  // registry's lock) for a minute, and every probe would be a connection to it.
  int number = 0;
  try {
    std::size_t used = 0;
    number = std::stoi(port, &used);
    // std::stoi stops at the first character it cannot use: "80x" gives 80 with 1 character left
    // over, which is caught here.
    if (used != port.size()) return true;
  } catch (const std::exception&) {
    return true;
  }
  return util::net::PortListening(number);
}

// Turns escapes typed as text into the bytes they stand for: the four characters \r\n become
// carriage return and line feed. Blanks at the ends are dropped first, and a suffix with nothing
// left becomes a carriage return, so the result is not empty.
void SocketManager::ReplaceSuffix(std::string& suffix) {
  boost::algorithm::trim(suffix);
  if (suffix.empty()) suffix = "\r";
  boost::algorithm::replace_all(suffix, "\\r", "\r");
  boost::algorithm::replace_all(suffix, "\\n", "\n");
  boost::algorithm::replace_all(suffix, "\\t", "\t");
  boost::algorithm::replace_all(suffix, "\\\\", "\\");
  boost::algorithm::replace_all(suffix, "\\0", "\r");
}

// ------------------------------------------------------------------------------- closing

bool SocketManager::CloseSocket(const std::string& name, bool wait) {
  int type = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto it = m_socket_infos.find(name);
    if (it == m_socket_infos.end()) return true;
    type = it->second.info->type;
  }
  return type == SOCKET_CLIENT ? CloseClient(name) : CloseServer(name, wait);
}

// Takes no lock itself: the caller must hold the registry lock.
void SocketManager::RemoveClient(const std::string& name) {
  const auto it = m_clients.find(name);
  if (it == m_clients.end()) return;
  // Taken out of the map before the shutdown, so an event raised by the shutdown no longer finds
  // the client under its name.
  std::shared_ptr<ClientSocket> client = std::move(it->second);
  m_clients.erase(it);
  m_client_pool.force_shutdown(client);
  Release(std::move(client));
}

void SocketManager::Release(std::shared_ptr<ClientSocket> client) {
  // The caller may be the client's own callback, or hold the registry lock that a callback
  // of the client waits for: the last reference (the caller keeps none) goes on the pump.
  boost::asio::post(m_service_pump->context(), [released = std::move(client)] {});
}

bool SocketManager::CloseClient(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The description goes first, so a link event for this name finds nothing left to remove. The
  // notice is sent only if there was a client to close.
  m_socket_infos.erase(name);
  if (m_clients.count(name) != 0) {
    RemoveClient(name);
    Report("13025", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_NOTICE);
  }
  return true;
}

bool SocketManager::CloseServer(const std::string& name, bool wait) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_servers.find(name);
  if (it == m_servers.end()) return true;
  // This copy keeps the pump alive after its map entry is erased.
  const std::shared_ptr<ServerPump> pump = it->second;
  pump->stop_service();  // closes the acceptor and the link, waits for the server's thread
  m_servers.erase(it);
  m_socket_infos.erase(name);
  LOG(INFO) << "CloseServer [" << name << "] sucess!";
  Report("13036", ALARM_SOURCE_SERVER, name, ALARM_LEVEL_NOTICE);
  return true;
}

// ------------------------------------------------------------------------------- queries

bool SocketManager::IsEndpointExist(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_socket_infos.count(name) != 0;
}

int SocketManager::QuerySocketType(std::string name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_socket_infos.find(name);
  return it == m_socket_infos.end() ? 0 : it->second.info->type;
}

// A client needs its object and its description; a server needs a link, so a server that only
// listens gives false.
bool SocketManager::IsSocketExist(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_clients.count(name) != 0) return m_socket_infos.count(name) != 0;
  const auto server = m_servers.find(name);
  return server != m_servers.end() && server->second->GetLink() != nullptr;
}

bool SocketManager::IsSocketConnected(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto client = m_clients.find(name);
  if (client != m_clients.end()) return client->second->is_connected();
  const auto server = m_servers.find(name);
  if (server == m_servers.end()) return false;
  // Held in a local so that the link cannot go away between the null check and the question.
  const std::shared_ptr<ServerSocket> link = server->second->GetLink();
  return link != nullptr && link->is_connected();
}

std::shared_ptr<ClientSocket> SocketManager::FindClient(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_clients.find(name);
  return it == m_clients.end() ? nullptr : it->second;
}

std::shared_ptr<SingleServer> SocketManager::FindServer(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_servers.find(name);
  if (it == m_servers.end()) return nullptr;
  // The server lives as long as its pump.
  return std::shared_ptr<SingleServer>(it->second, static_cast<SingleServer*>(it->second.get()));
}

// Works on copies: the live state and port filled in here do not reach the registry, where
// info->port must remain the port that was asked for, as CheckNameConflict compares against it.
int SocketManager::GetSocketInfoList(std::vector<SocketInfo>& list) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  list.clear();
  for (const auto& entry : m_socket_infos) {
    SocketInfo info = *entry.second.info;
    const auto client = m_clients.find(entry.first);
    if (client != m_clients.end()) {
      boost::asio::ip::tcp::endpoint remote;
      if (client->second->is_connected() && client->second->remote_endpoint(remote)) {
        info.state = CLIENT_CONNECTED;
        info.port = remote.port();
      }
    }
    const auto server = m_servers.find(entry.first);
    // For a server, 1 means that it has a link and 0 that it is only listening.
    if (server != m_servers.end()) info.state = server->second->GetLink() != nullptr ? 1 : 0;
    list.push_back(info);
  }
  return static_cast<int>(list.size());
}

// ------------------------------------------------------------------ per-socket operations

std::shared_ptr<SocketCommon> SocketManager::FindConnection(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_socket_infos.count(name) == 0) return nullptr;
  const auto client = m_clients.find(name);
  if (client != m_clients.end()) return HoldConnection(m_service_pump, client->second);
  const auto server = m_servers.find(name);
  if (server == m_servers.end()) return nullptr;
  return HoldConnection(server->second, server->second->GetLink());
}

std::string SocketManager::GetCommonSuffix(const std::string& name) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->GetSuffix() : std::string();
}

void SocketManager::ClearSocketBuff(const std::string& name) {
  if (const std::shared_ptr<SocketCommon> c = FindConnection(name)) c->ClearSocketBuff();
}

// Gives 0 both for an unknown name and for an empty queue; IsEndpointExist tells whether the name
// is registered.
int SocketManager::GetReadBufferSize(const std::string& name) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->QueuedMsgCount() : 0;
}

bool SocketManager::ReadString(const std::string& name, std::string& text) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->ReadString(text) : false;
}

int SocketManager::ReadBit(const std::string& name, int count, bool* bits) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->ReadBit(count, bits) : 0;
}

int SocketManager::ReadByte(const std::string& name, int count, unsigned char* bytes) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->ReadByte(count, bytes) : 0;
}

int SocketManager::ReadInt(const std::string& name, int count, int* values) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->ReadInt(count, values) : 0;
}

int SocketManager::ReadDouble(const std::string& name, int count, double* values) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->ReadDouble(count, values) : 0;
}

bool SocketManager::SendString(const std::string& name, const std::string& text) {
  LOG(INFO) << "socket [" << name << "] SendString: " << text;
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->SafeSendStrMsg(text) : false;
}

bool SocketManager::SendInt(const std::string& name, int value) {
  // Shifting the unsigned value sends the low byte first on any host: 258 goes out as 02 01 00 00
  // and -1 as four FF bytes.
  const uint32_t bits = static_cast<uint32_t>(value);
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->SafeSendStrMsg(data) : false;
}

bool SocketManager::SendBytes(const std::string& name, const char* data, int length) {
  // Checked before the string is built, because a negative length cast to size_t would become an
  // enormous one.
  if (data == nullptr || length < 0) return false;
  // Built from the length, not up to a zero byte, so binary data with zeros inside is sent whole.
  const std::string bytes(data, static_cast<size_t>(length));
  LOG(INFO) << "socket name [" << name << "], send byte [" << bytes << "]";
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->SafeSendStrMsg(bytes) : false;
}

bool SocketManager::SendByte(const std::string& name, char byte) {
  const std::shared_ptr<SocketCommon> c = FindConnection(name);
  return c ? c->SafeSendStrMsg(std::string(1, byte)) : false;
}

// ------------------------------------------------------------------- client link events

bool SocketManager::DelClientLink(const std::string& name, unsigned short port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_socket_infos.find(name);
  // The port tells apart two connections that used one name in turn: if the entry now has port_key
  // 40007, a late event for 40001 leaves the new client alone.
  if (it != m_socket_infos.end() && it->second.port_key == port) {
    m_socket_infos.erase(it);
    RemoveClient(name);
  }
  return true;
}

void SocketManager::SetClientLinkConnectState(const std::string& name, ClientConnectStatus status,
                                              unsigned short port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_socket_infos.find(name);
  if (it == m_socket_infos.end()) {
    LOG(WARNING) << "Cant find socket[" << name << "]";
    return;
  }
  it->second.info->state = status;
  // Follows the connection to its current port, so that a later DelClientLink with this port
  // matches. info->port, the peer port that was asked for, stays untouched.
  it->second.port_key = port;
}

int SocketManager::GetClientLinkConnectState(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_socket_infos.find(name);
  if (it == m_socket_infos.end()) {
    LOG(WARNING) << "Cant find socket[" << name << "]";
    // -1 stands for an unknown name. For a known one the recorded state is given as it is, without
    // asking the connection, as IsSocketConnected does.
    return -1;
  }
  return it->second.info->state;
}
