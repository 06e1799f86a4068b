// The stored socket: its settings in the system variables and its creation at start-up,
// retried in the background until it exists.

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "channel/system_variables.h"
#include "database/dao/db_interface.h"
#include "network/socket_environment.h"
#include "network/socket_manager.h"
#include "util/net/port_probe.h"

const char* const INSERT_GLOBAL_VARIABLES_RECONNECT_ENABLE_SQL =
    "INSERT INTO 'main'.'global_variables_t' (\"id\", \"uuid\", \"name\", \"type\", \"mem_type\", \"dimension\", "
    "\"indexs\", \"value\", \"read_level\", \"write_level\", \"effective_type\", \"hmi_write_allowed\", "
    "\"prog_write_allowed\", \"imperial_units\", \"matric_units\", \"comment_zh\", \"comment_en\") VALUES (127, "
    "'c80dbb2e-2f5d-467e-917c-d4f3d1e397ed', 'SOCKET_RECONNECT_ENABLE', 3, 0, 0, '', '[ false ]', 0, 0, 0, -1, 0, '', "
    "'', '是否开启外部通信重连', '');";

int SocketManager::AutoCreateSocket(std::string& name) {
  int stored_type = 0;
  int port = 0;
  std::string ip;
  std::string suffix;
  name.clear();
  channel::ReadSystemVariable("SOCKET_TYPE", stored_type);
  channel::ReadSystemVariable("SOCKET_IP", ip);
  channel::ReadSystemVariable("SOCKET_PORT", port);
  channel::ReadSystemVariable("SOCKET_NAME", name);
  channel::ReadSystemVariable("SOCKET_SUFFIX", suffix);
  if (suffix.empty() || name.empty() || stored_type == 0 || port == 0) return 1;
  SocketType type = stored_type == SOCKET_CLIENT ? SOCKET_CLIENT : SOCKET_SERVER;
  return CreateSocket(ip, port, name, type, suffix, false);
}

bool SocketManager::PauseRetry(int ms) {
  std::unique_lock<std::mutex> lock(m_retry_mutex);
  m_retry_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
  return !m_stopping;
}

void SocketManager::ClientRetryTask() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_retry_mutex);
      if (m_stopping) return;
    }
    std::string name;
    const int r = AutoCreateSocket(name);
    if (r == kNameConflict) {
      LOG(ERROR) << "sock name conflict , break down reconnect event loop";
      return;
    }
    if (r == kCreated) {
      LOG(WARNING) << "CREATE SOCKET SUCCESS !";
      return;
    }
    LOG(WARNING) << "CREATE SOCKET FAIL ! Try to reconnect again...";
    if (!PauseRetry(m_retry_pause_ms.load())) return;
  }
}

bool SocketManager::ServerAttempt(int attempt, std::string& name) {
  LOG(INFO) << "socketAutoReconnect try times: " << attempt;
  if (AutoCreateSocket(name) == kCreated) {
    LOG(WARNING) << "CREATE SOCKET SUCCESS !";
    return true;
  }
  LOG(WARNING) << "CREATE SOCKET FAIL ! Try to reconnect again...";
  return false;
}

void SocketManager::ReconnectLoop(int first) {
  std::string name;
  for (int attempt = first; attempt < kServerAttempts; ++attempt) {
    if (ServerAttempt(attempt, name)) return;
    if (!PauseRetry(m_retry_pause_ms.load())) return;
  }
  Report("13050", ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_MINOR);
  LOG(WARNING) << "The stored socket " << name << " does not listen after " << kServerAttempts
               << " attempts; it is tried again every " << kSlowRetryFactor * m_retry_pause_ms.load() / 1000.0
               << " s while its port is free";
  // On at a slower pace, and quietly: an attempt only while the port can be bound (so
  // that a port another program holds raises no alarm again), none once the pendant has
  // made the socket itself.
  while (PauseRetry(kSlowRetryFactor * m_retry_pause_ms.load())) {
    int port = 0;
    channel::ReadSystemVariable("SOCKET_PORT", port);
    if (!name.empty() && IsEndpointExist(name)) return;
    if (!util::net::PortFree(port) || !ControllerUseOf(port).empty()) continue;
    if (AutoCreateSocket(name) == kCreated) {
      LOG(WARNING) << "CREATE SOCKET SUCCESS ! The stored socket " << name << " listens now (port " << port << ")";
      return;
    }
  }
}

void SocketManager::socketAutoReconnect() {
  bool enabled = false;
  if (!channel::ReadSystemVariable("SOCKET_RECONNECT_ENABLE", enabled)) {
    const boost::shared_ptr<rc::db::DBInterface> db = m_env.VariableDatabase();
    if (!db) {
      LOG(INFO) << "open varnos.db failed ! ";
      return;
    }
    // A database that refuses the row is reported; the controller runs on without the
    // stored socket rather than restarting for ever.
    if (db->ExecSQLCommand(INSERT_GLOBAL_VARIABLES_RECONNECT_ENABLE_SQL) != 0) {
      LOG(ERROR) << "insert SOCKET_RECONNECT_ENABLE into global_variables_t failed!";
    }
    return;
  }
  if (!enabled) return;
  LOG(INFO) << "socket_reconnect_enable is true, try to connect...";
  int type = 0;
  channel::ReadSystemVariable("SOCKET_TYPE", type);
  if (type == SOCKET_CLIENT) {
    m_event_loop = std::make_shared<EventLoop<std::function<void()>>>(true);
    m_event_loop->enqueue(kFirstRetryDelayMs, [this] { ClientRetryTask(); });
  } else if (type == SOCKET_SERVER) {
    // Owned rather than detached: the destructor ends it.
    if (m_server_retry.joinable()) return;
    // The first attempt now: whoever starts the controller learns whether it listens.
    std::string name;
    if (ServerAttempt(0, name)) return;
    m_server_retry = std::thread([this] {
      if (PauseRetry(m_retry_pause_ms.load())) ReconnectLoop(1);
    });
  } else {
    LOG(ERROR) << "Error in get sqlite3 global table item SOCKET_TYPE !";
  }
}
