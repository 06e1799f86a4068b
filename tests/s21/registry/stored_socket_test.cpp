// The stored socket at start-up: the reconnection switch (inserted into older
// databases), the client's retries and the server's bounded retries.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"
#include "registry_fixture.h"
#include "support/fault_db.h"
#include "support/log_capture.h"

namespace {

using s21::kDeadline;
using s21::Registry;
using Clock = std::chrono::steady_clock;
using varnos::test::FreeTcpPort;
using varnos::test::LogCapture;
using varnos::test::TcpListener;
using varnos::test::TcpTextPeer;
using varnos::test::WaitFor;

class StoredSocket : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    m_db = boost::make_shared<varnos::test::FaultInjectingDB>(rc::db::DBManager::GetInstance()->GetRobVarDBInterface());
    m_env.database = m_db;
  }

  // The row of the switch, its columns joined by '|'; "<none>" without one.
  std::string SwitchRow() {
    std::string row = "<none>";
    m_db->GetResultData(
        "select id || '|' || uuid || '|' || name || '|' || type || '|' || mem_type || '|' || dimension || '|' || "
        "indexs || '|' || value || '|' || read_level || '|' || write_level || '|' || effective_type || '|' || "
        "hmi_write_allowed || '|' || prog_write_allowed || '|' || imperial_units || '|' || matric_units || '|' || "
        "comment_zh || '|' || comment_en from global_variables_t where name = 'SOCKET_RECONNECT_ENABLE';",
        row);
    return row;
  }

  // The stored server "ext" on `port` takes a client and answers its text commands.
  void ExpectServesTextCommands(int port) {
    TcpTextPeer peer;
    ASSERT_TRUE(ConnectTo(peer, port, "ext"));
    ASSERT_TRUE(peer.Send("control_mode"));
    std::string answer;
    ASSERT_TRUE(peer.Receive(answer));
    EXPECT_EQ(answer, "control_mode : AUTO_MODE");
  }

  boost::shared_ptr<varnos::test::FaultInjectingDB> m_db;
};

TEST_F(StoredSocket, AnOlderDatabaseGainsTheSwitchAndNothingIsCreated) {
  ASSERT_EQ(m_db->ExecSQLCommand("delete from global_variables_t where name = 'SOCKET_RECONNECT_ENABLE';"), 0);
  m_vars.SetStored("ext", "127.0.0.1", FreeTcpPort(), 2, "\\r", true);
  m_vars.RemoveReconnectSwitch();
  m_sockets->socketAutoReconnect();
  EXPECT_EQ(SwitchRow(),
            "127|c80dbb2e-2f5d-467e-917c-d4f3d1e397ed|SOCKET_RECONNECT_ENABLE|3|0|0||[ false ]|0|0|0|-1|0|||"
            "是否开启外部通信重连|");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(m_sockets->IsEndpointExist("ext"));
}

TEST_F(StoredSocket, ARefusedInsertIsLoggedAndTheControllerGoesOn) {
  m_vars.RemoveReconnectSwitch();
  m_db->FailAt(1);
  LogCapture log;
  m_sockets->socketAutoReconnect();
  EXPECT_TRUE(m_db->Fired());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "insert SOCKET_RECONNECT_ENABLE into global_variables_t failed!"), 1);
  // Without a database nothing is tried at all.
  m_env.database.reset();
  m_sockets->socketAutoReconnect();
  EXPECT_EQ(log.Count(google::GLOG_INFO, "open varnos.db failed ! "), 1);
  const int port = FreeTcpPort();
  EXPECT_EQ(Server(port, "prog"), 0);  // and the registry still works
}

TEST_F(StoredSocket, SwitchedOffNothingIsCreatedAndTheNameStaysReserved) {
  const int port = FreeTcpPort();
  m_vars.SetStored("ext", "127.0.0.1", port, 2, "\\r", false);
  LogCapture log;
  m_sockets->socketAutoReconnect();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(m_sockets->IsEndpointExist("ext"));
  EXPECT_EQ(Server(port, "ext", true), -6);
  m_vars.SetStored("ext", "127.0.0.1", port, 3, "\\r", true);
  m_sockets->socketAutoReconnect();
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Error in get sqlite3 global table item SOCKET_TYPE !"), 1);
}

// When the retry task's lines were logged (taken as they are written), on the steady
// clock and on the wall clock: the first attempt is due on the wall clock (which may run
// at another rate while it is slewed), the pauses between attempts are steady.
class AttemptTimes : public google::LogSink {
 public:
  struct Attempt {
    std::string line;
    Clock::time_point steady;
    std::chrono::system_clock::time_point wall;
  };
  AttemptTimes() { google::AddLogSink(this); }
  ~AttemptTimes() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    const std::string text(message, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (text.find("CREATE SOCKET") != std::string::npos) {
      m_times.push_back({text, Clock::now(), std::chrono::system_clock::now()});
    }
  }
  std::vector<Attempt> Times() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_times;
  }

 private:
  std::mutex m_mutex;
  std::vector<Attempt> m_times;
};

TEST_F(StoredSocket, TheStoredClientIsTriedAfterASecondThenEverySixSeconds) {
  TcpListener peer_port(false);  // holds the port; connections are refused until it listens
  m_vars.SetStored("ext", "127.0.0.1", peer_port.Port(), 1, "\\n", true);
  AttemptTimes attempts;
  const auto start = std::chrono::system_clock::now();
  m_sockets->socketAutoReconnect();
  ASSERT_TRUE(WaitFor([&] { return attempts.Times().size() >= 1; }, kDeadline));
  ASSERT_TRUE(peer_port.Listen());
  // A connection gets 100 ms to be made: on a loaded machine an attempt to the listening
  // port can fail too, and the next one follows.
  const std::string success = "CREATE SOCKET SUCCESS !";
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto times = attempts.Times();
        return !times.empty() && times.back().line == success;
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(m_sockets->IsEndpointExist("ext"));
  const auto times = attempts.Times();
  ASSERT_GE(times.size(), 2u);
  // The first attempt waits a second; each next one follows the 6 s pause after a failure.
  EXPECT_GE(times[0].wall - start, std::chrono::milliseconds(1000));
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    EXPECT_EQ(times[i].line, "CREATE SOCKET FAIL ! Try to reconnect again...");
    EXPECT_GE(times[i + 1].steady - times[i].steady, std::chrono::milliseconds(6000));
  }
  // It is the socket that takes commands. Connections the client gave up on wait in the
  // port's backlog before its own (closed: they answer nothing).
  std::string answer;
  bool answered = false;
  for (size_t i = 1; i < times.size() && !answered; ++i) {
    TcpTextPeer peer("\n");
    ASSERT_TRUE(peer_port.Accept(peer));
    answered = peer.Send("state") && peer.Receive(answer, i + 1 < times.size() ? 1000 : 10000);
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, "MOTOR_OFF");
}

TEST_F(StoredSocket, AClientWhoseNameIsTakenStopsTrying) {
  const int port = FreeTcpPort();
  ASSERT_EQ(Server(port, "ext", false), 0);
  m_vars.SetStored("ext", "127.0.0.1", port, 1, "\\r", true);
  m_sockets->SetRetryPause(300);
  LogCapture log;
  m_sockets->socketAutoReconnect();
  ASSERT_TRUE(WaitFor([&] { return log.Count(google::GLOG_ERROR, "sock name conflict") == 1; }, kDeadline));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "sock name conflict"), 1);
}

// A port another program listens on: each of the ten attempts raises 13051 naming the
// port, then 13050; the server is tried on, every five pauses and without alarms while the
// port stays held, and listens once it is free.
TEST_F(StoredSocket, TheStoredServerKeepsTryingAfterTenAttemptsUntilItsPortIsFree) {
  std::unique_ptr<TcpListener> holder(new TcpListener());
  const int port = holder->Port();
  m_vars.SetStored("ext", "0.0.0.0", port, 2, "\\r", true);
  m_sockets->SetRetryPause(300);  // instead of 6 s, so that ten attempts take seconds
  LogCapture log;
  m_sockets->socketAutoReconnect();
  std::vector<std::string> alarms;
  const auto take = [&] {
    for (const std::string& a : m_env.TakeAlarms()) alarms.push_back(a);
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        take();
        return !alarms.empty() && alarms.back() == "13050:3:ext";
      },
      kDeadline));
  const std::vector<std::string> tries(10, "13051:3:" + std::to_string(port));
  EXPECT_EQ(std::vector<std::string>(alarms.begin(), alarms.end() - 1), tries);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "socketAutoReconnect try times: 9"), 1);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "socketAutoReconnect try times: 10"), 0);
  // Three slow pauses while the port stays held: nothing more is raised.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * 5 * 300));
  take();
  EXPECT_EQ(alarms.size(), 11u);
  EXPECT_FALSE(m_sockets->IsEndpointExist("ext"));
  // The tries looked the port up; none connected to the program that holds it.
  TcpTextPeer probe("\n");
  EXPECT_FALSE(holder->Accept(probe, 0)) << "a try connected to the holder";

  holder.reset();
  ASSERT_TRUE(WaitFor([&] { return m_sockets->IsEndpointExist("ext"); }, kDeadline));
  take();
  EXPECT_EQ(alarms.back(), "13033:26:ext");
  ExpectServesTextCommands(port);
}

// A port that no listener holds but a connection of this machine is bound to (a client
// given it as its own port) is a taken port too: 13051 names it, as for a listener.
TEST_F(StoredSocket, APortHeldByAConnectionIsNamedAsATakenPort) {
  TcpListener far;
  const int port = FreeTcpPort();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  own.sin_port = htons(static_cast<uint16_t>(port));
  sockaddr_in to = own;
  to.sin_port = htons(static_cast<uint16_t>(far.Port()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  m_vars.SetStored("ext", "0.0.0.0", port, 2, "\\r", true);
  m_sockets->SetRetryPause(300);
  m_sockets->socketAutoReconnect();
  std::vector<std::string> alarms;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const std::string& a : m_env.TakeAlarms()) alarms.push_back(a);
        return alarms.size() >= 2;
      },
      kDeadline));
  EXPECT_EQ(alarms[0], "13051:3:" + std::to_string(port));
  EXPECT_EQ(alarms[1], "13051:3:" + std::to_string(port));
  EXPECT_FALSE(m_sockets->IsEndpointExist("ext"));
  ::close(fd);
}

TEST_F(StoredSocket, TheStoredServerIsCreatedWhenItsPortIsFree) {
  const int port = FreeTcpPort();
  m_vars.SetStored("ext", "", port, 2, "\\r", true);
  m_sockets->socketAutoReconnect();
  ASSERT_TRUE(WaitFor([&] { return m_sockets->IsEndpointExist("ext"); }, kDeadline));
  ExpectServesTextCommands(port);
}

}  // namespace
