// The SDK server's transport on a real socket: clients from 127.0.0.2 (any address but
// 127.0.0.1) are SDK clients, a peer at 127.0.0.1 is the task program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "robot_sdk/internal/conn_mgr.h"
#include "robot_sdk/internal/robot_api_svr.h"
#include "robot_sdk/robot_sdk_msg.h"
#include "robot_sdk/sdk_command_codes.h"
#include "robot_sdk/sdk_control_task.h"
#include "s22/control_task/sdk_task_peers.h"
#include "support/log_capture.h"
#include "support/sdk_wire.h"
#include "support/wait.h"

namespace {

using varnos::test::WaitUntil;

using varnos::test::SdkRequest;

// What the server received: every frame the message callback got, in order. The callback
// answers each frame OK with the frame's payload, so a client sees what was dispatched.
std::mutex g_frames_mutex;
std::vector<std::string> g_frames;

void Echo(int fd, void* frame, int size) {
  RobSDKMsg msg;
  RobSDKParsePackMsg(frame, msg);
  {
    std::lock_guard<std::mutex> lock(g_frames_mutex);
    g_frames.emplace_back(static_cast<char*>(frame), static_cast<size_t>(size));
  }
  RobSDKSendResponse(fd, msg.id, robot_api::kSdkStatusOk, msg.payload, static_cast<int>(msg.PayloadSize()));
}

size_t FramesSeen() {
  std::lock_guard<std::mutex> lock(g_frames_mutex);
  return g_frames.size();
}

struct Reply {
  unsigned id = 0;
  uint32_t status = 0;
  std::string payload;
};

// A client connected from `source` to the server's port.
class Client {
 public:
  Client(const char* source, int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    timeval limit{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == 0;
  }
  ~Client() { Close(); }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool Ok() const { return m_ok; }
  void Write(const std::string& bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // The next reply frame; false when none comes within 5 s or the server closed.
  bool Read(Reply& reply) {
    std::string header;
    if (!ReadExactly(8, header)) return false;
    const unsigned length = varnos::test::SdkU16(&header[0]);
    reply.id = varnos::test::SdkU16(&header[2]);
    std::memcpy(&reply.status, header.data() + 4, 4);
    return ReadExactly(length - 6, reply.payload);
  }
  // The next `count` CR-terminated lines (their CR removed); fewer when none comes for 5 s.
  std::vector<std::string> Lines(size_t count) {
    std::vector<std::string> lines(1);
    char byte;
    while (lines.size() <= count && ::recv(m_fd, &byte, 1, 0) == 1) {
      if (byte == '\r') {
        lines.emplace_back();
      } else {
        lines.back().push_back(byte);
      }
    }
    lines.pop_back();
    return lines;
  }
  // True when the server has closed the connection (end of stream).
  bool Closed() {
    char byte;
    return ::recv(m_fd, &byte, 1, 0) == 0;
  }

 private:
  bool ReadExactly(size_t size, std::string& out) {
    out.assign(size, '\0');
    for (size_t got = 0; got < size;) {
      const ssize_t n = ::recv(m_fd, &out[got], size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int m_fd = -1;
  bool m_ok = false;
};

class SdkServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("VARNOS_SDK_PORT", "0", 1);  // a free port
    ASSERT_EQ(API_SvrInit(), 0);
    API_SetMsgCallback(&Echo);
    ASSERT_EQ(API_Listen(), 0);
    ::unsetenv("VARNOS_SDK_PORT");
  }
  int Port() const { return robot_api::ConnMgr::GetInstance()->Port(); }
};

TEST_F(SdkServer, StartsOnce) {
  EXPECT_EQ(API_SvrInit(), -100);
  EXPECT_EQ(API_Listen(), -1);
  EXPECT_GT(Port(), 0);
}

TEST_F(SdkServer, FramesOfOneClientAreAnsweredInOrderHoweverTheyArrive) {
  Client client("127.0.0.2", Port());
  ASSERT_TRUE(client.Ok());
  client.Write(SdkRequest(0, 0x10000, "first") + SdkRequest(0xFFFF, 0x10001, "second"));
  const std::string split = SdkRequest(7, 0x30000, "in three writes");
  client.Write(split.substr(0, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.Write(split.substr(1, 6));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.Write(split.substr(7));
  const std::vector<std::pair<unsigned, std::string>> expected = {{0, "first"}, {0xFFFF, "second"}, {7, "in three writes"}};
  for (const auto& e : expected) {
    Reply reply;
    ASSERT_TRUE(client.Read(reply));
    EXPECT_EQ(reply.id, e.first);
    EXPECT_EQ(reply.status, robot_api::kSdkStatusOk);
    EXPECT_EQ(reply.payload, e.second);
  }
}

TEST_F(SdkServer, ALengthOutOfBoundsIsAnsweredFailAndClosesTheConnection) {
  for (unsigned length : {5u, 4095u}) {
    SCOPED_TRACE(length);
    Client client("127.0.0.2", Port());
    ASSERT_TRUE(client.Ok());
    std::string frame = SdkRequest(0x4242, 0x10000);
    frame[0] = static_cast<char>(length & 0xFF);
    frame[1] = static_cast<char>(length >> 8);
    const size_t before = FramesSeen();
    client.Write(SdkRequest(1, 0x10000) + frame);
    Reply reply;
    ASSERT_TRUE(client.Read(reply));
    EXPECT_EQ(reply.id, 1u);
    ASSERT_TRUE(client.Read(reply));
    EXPECT_EQ(reply.id, 0x4242u);
    EXPECT_EQ(reply.status, robot_api::kSdkStatusFail);
    EXPECT_EQ(reply.payload, "");
    EXPECT_TRUE(client.Closed());
    EXPECT_EQ(FramesSeen(), before + 1);
  }
}

TEST_F(SdkServer, ClientsAreServedSideBySideAndForgottenWhenTheyGo) {
  robot_api::ConnMgr* manager = robot_api::ConnMgr::GetInstance();
  ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() == 0; }));
  {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.emplace_back(new Client("127.0.0.2", Port()));
      ASSERT_TRUE(clients.back()->Ok());
    }
    ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() == 3; }));
    for (int i = 2; i >= 0; --i) clients[i]->Write(SdkRequest(100 + i, 0x10000, std::to_string(i)));
    for (int i = 0; i < 3; ++i) {
      Reply reply;
      ASSERT_TRUE(clients[i]->Read(reply));
      EXPECT_EQ(reply.id, 100u + i);
      EXPECT_EQ(reply.payload, std::to_string(i));
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return manager->ClientCount() == 0; }));
}

// A client's connection and its close are one log line each, naming its descriptor; the
// console gets no listing of the clients (with 200 clients one was 20,000 lines).
TEST_F(SdkServer, EachConnectAndCloseIsOneLogLineAndNoListingOnTheConsole) {
  robot_api::ConnMgr* manager = robot_api::ConnMgr::GetInstance();
  ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() == 0; }));
  constexpr int kClients = 20;
  varnos::test::LogCapture log;
  ::testing::internal::CaptureStdout();
  {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back(new Client("127.0.0.2", Port()));
      ASSERT_TRUE(clients.back()->Ok());
    }
    ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() == kClients; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() == 0; }));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.find("client num is"), std::string::npos) << console.substr(0, 2000);
  EXPECT_EQ(console.find("fd: "), std::string::npos) << console.substr(0, 2000);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "SDK client connected on fd "), kClients);
  EXPECT_EQ(log.Count(google::GLOG_INFO, "SDK clients)"), 2 * kClients);
  EXPECT_EQ(log.Count(google::GLOG_INFO, " closed ("), kClients);
}

TEST_F(SdkServer, AReleasedServerKeepsServingItsClientsButListsNone) {
  Client client("127.0.0.2", Port());
  ASSERT_TRUE(client.Ok());
  robot_api::ConnMgr* manager = robot_api::ConnMgr::GetInstance();
  ASSERT_TRUE(WaitUntil([&] { return manager->ClientCount() >= 1; }));
  RobSDKRelease();
  EXPECT_EQ(manager->ClientCount(), 0u);
  client.Write(SdkRequest(5, 0x10000, "still"));
  Reply reply;
  ASSERT_TRUE(client.Read(reply));
  EXPECT_EQ(reply.payload, "still");
}

TEST_F(SdkServer, APeerAt127001IsTheTaskProgramWhoseLinesReachTheAnswerSlot) {
  SdkMsgControlTask* task = SdkMsgControlTask::Instance();
  ASSERT_TRUE(task->GetShutDownFlag());
  const size_t frames = FramesSeen();
  {
    Client program("127.0.0.1", Port());
    ASSERT_TRUE(program.Ok());
    ASSERT_TRUE(WaitUntil([&] { return !task->GetShutDownFlag(); }));
    EXPECT_GE(task->GetVkSocket(), 0);
    program.Write("2");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    program.Write("\r");
    std::string answer;
    ASSERT_TRUE(WaitUntil([&] { return task->GetTopVKMsg(answer); }));
    EXPECT_EQ(answer, "2");
    // The bytes of a frame are text here: the zero bytes of its header end lines too, so
    // its pieces reach the slot one after the other, each replacing the one before, and
    // the slot ends with the last of them.
    program.Write(SdkRequest(1, 0x10000, "frame") + "\r");
    EXPECT_TRUE(WaitUntil([&] { return task->GetTopVKMsg(answer) && answer == "frame"; })) << answer;
  }
  EXPECT_TRUE(WaitUntil([&] { return task->GetShutDownFlag(); }));
  EXPECT_EQ(task->GetVkSocket(), -1);
  EXPECT_EQ(FramesSeen(), frames);
}

TEST_F(SdkServer, AnOldTaskProgramConnectionEndingLateLeavesTheNewOneConnected) {
  SdkMsgControlTask* task = SdkMsgControlTask::Instance();
  robot_api::ConnMgr* manager = robot_api::ConnMgr::GetInstance();
  Client old_program("127.0.0.1", Port());
  ASSERT_TRUE(old_program.Ok());
  ASSERT_TRUE(WaitUntil([&] { return manager->TaskProgramCount() == 1; }));
  const int old_socket = task->GetVkSocket();
  Client new_program("127.0.0.1", Port());
  ASSERT_TRUE(new_program.Ok());
  ASSERT_TRUE(WaitUntil([&] { return task->GetVkSocket() != old_socket && manager->TaskProgramCount() == 2; }));
  const int new_socket = task->GetVkSocket();
  old_program.Close();
  ASSERT_TRUE(WaitUntil([&] { return manager->TaskProgramCount() == 1; }));
  EXPECT_FALSE(task->GetShutDownFlag());
  EXPECT_EQ(task->GetVkSocket(), new_socket);
  new_program.Close();
  EXPECT_TRUE(WaitUntil([&] { return task->GetShutDownFlag() && manager->TaskProgramCount() == 0; }));
}

// The process's control task carrying out queued commands against stand-in components;
// the task program is a client from 127.0.0.1 on the real server. What the task's thread
// uses lives as long as the process: a command left waiting by a failed test must not
// reach destroyed components.
class SdkTaskProgramLink : public SdkServer {
 protected:
  void SetUp() override {
    m_replies.Clear();
    m_task->SetResponder(m_replies.Sink());
    ASSERT_TRUE(m_task->Bind(&m_peers.unit, &m_peers.controller));
    ASSERT_TRUE(m_task->Start());
  }
  void Queue(uint32_t code, uint32_t id) {
    SDKControlMsg msg;
    msg.fd = 60;
    msg.id = id;
    msg.code = code;
    if (code == robot_api::MSG_MOVEL) {
      robot_api::DovraRobtargetPos target{};
      target.per = 50;
      target.tcp = 200;
      target.zone = 10;
      std::memcpy(msg.payload, &target, sizeof(target));
      msg.payload_len = sizeof(target);
    }
    ASSERT_TRUE(m_task->EnQueueSDKControlTask(msg));
  }
  // The status of each reply so far, by request id.
  std::map<uint32_t, uint32_t> Statuses() {
    std::map<uint32_t, uint32_t> statuses;
    for (const auto& r : m_replies.All()) statuses[r.id] = r.status;
    return statuses;
  }

  SdkMsgControlTask* m_task = SdkMsgControlTask::Instance();
  varnos::test::sdk::Peers& m_peers = *new varnos::test::sdk::Peers();  // never deleted
  varnos::test::sdk::Replies& m_replies = s_replies;
  static varnos::test::sdk::Replies& s_replies;
};

varnos::test::sdk::Replies& SdkTaskProgramLink::s_replies = *new varnos::test::sdk::Replies();

TEST_F(SdkTaskProgramLink, TheBareKindDigitAnswersAMoveAndTheCommandsQueuedBehindItGoOn) {
  Client program("127.0.0.1", Port());
  ASSERT_TRUE(program.Ok());
  ASSERT_TRUE(WaitUntil([&] { return !m_task->GetShutDownFlag(); }));
  Queue(robot_api::MSG_MOVEL, 1);
  Queue(robot_api::MSG_MOTOR_OFF, 2);
  const std::vector<std::string> lines = program.Lines(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "2");
  program.Write("2");  // one write, no terminator
  ASSERT_TRUE(WaitUntil([&] { return m_replies.Count() == 2; }, 10.0));
  EXPECT_EQ(Statuses(), (std::map<uint32_t, uint32_t>{{1, robot_api::kSdkStatusOk}, {2, robot_api::kSdkStatusOk}}));
  EXPECT_TRUE(program.Closed()) << "motor off shuts the task program's connection down";
}

TEST_F(SdkTaskProgramLink, ACommandSentOnAConnectionTheProgramGaveUpReachesItsNextOne) {
  Client first("127.0.0.1", Port());
  ASSERT_TRUE(first.Ok());
  ASSERT_TRUE(WaitUntil([&] { return !m_task->GetShutDownFlag(); }));
  Queue(robot_api::MSG_MOVEL, 3);
  ASSERT_EQ(first.Lines(5).size(), 5u);
  // The program's socket statement gave up waiting for this connection and connects anew.
  first.Close();
  Client program("127.0.0.1", Port());
  ASSERT_TRUE(program.Ok());
  const std::vector<std::string> lines = program.Lines(5);
  ASSERT_EQ(lines.size(), 5u) << "the command is sent again on the new connection";
  EXPECT_EQ(lines[0], "2");
  program.Write("2\r");
  ASSERT_TRUE(WaitUntil([&] { return m_replies.Count() == 1; }));
  EXPECT_EQ(Statuses(), (std::map<uint32_t, uint32_t>{{3, robot_api::kSdkStatusOk}}));
}

// Last: the callback is gone afterwards until set again.
TEST_F(SdkServer, AfterDeInitNewClientsFramesAreReadAndDropped) {
  API_SvrDeInit();
  Client client("127.0.0.2", Port());
  ASSERT_TRUE(client.Ok());
  client.Write(SdkRequest(9, 0x10000, "dropped") + SdkRequest(1, 0x10000, std::string(4094 - 6, 'x')));
  // The connection is served (a bad length would still close it) but nothing is dispatched.
  std::string bad = SdkRequest(0x77, 0x10000);
  bad[0] = 5;
  client.Write(bad);
  Reply reply;
  ASSERT_TRUE(client.Read(reply));
  EXPECT_EQ(reply.id, 0x77u);
  EXPECT_EQ(reply.status, robot_api::kSdkStatusFail);
  API_SetMsgCallback(&Echo);
}

}  // namespace
