// The control task carrying out queued commands against fake components and a socket
// pair standing in for the SDK task program: the answer wait and its outcomes, motor on
// and off, the tool update and the processing thread.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>
#include <rtt/os/Scheduling.hpp>
#include <rtt/os/threads.hpp>

#include "robot_sdk/sdk_command_codes.h"
#include "robot_sdk/sdk_control_task.h"
#include "sdk_task_peers.h"
#include "support/log_capture.h"
#include "support/thread_usage.h"
#include "support/wait.h"

namespace {

using namespace robot_api;
using varnos::test::WaitUntil;
using varnos::test::sdk::Peers;
using varnos::test::sdk::ProgramLink;
using varnos::test::sdk::Replies;

constexpr int64_t kMs = 1000000;

class CommandProcessing : public ::testing::Test {
 protected:
  void SetUp() override {
    m_task.SetResponder(m_replies.Sink());
    m_task.SetClock([this] { return m_now.load(); });
    m_task.SetReleaseHandler([this] { ++m_releases; });
    ASSERT_TRUE(m_task.Bind(&m_peers.unit, &m_peers.controller));
    m_task.SetVkSocket(m_link.task);
    m_task.SetShutDownFlag(false);
  }
  void TearDown() override {
    if (m_worker.joinable()) m_worker.join();
  }

  SDKControlMsg Message(uint32_t code, uint32_t id, const std::string& payload = "") {
    SDKControlMsg msg;
    msg.fd = 60;
    msg.id = id;
    msg.code = code;
    std::memcpy(msg.payload, payload.data(), payload.size());
    msg.payload_len = static_cast<int32_t>(payload.size());
    return msg;
  }
  SDKControlMsg MoveL(uint32_t id, uint32_t code = MSG_MOVEL) {
    DovraRobtargetPos t;
    std::memset(&t, 0, sizeof(t));
    t.per = 50;
    t.tcp = 200;
    t.zone = 10;
    t.x = 400;
    return Message(code, id, std::string(reinterpret_cast<char*>(&t), sizeof(t)));
  }
  // Carries the message out on a thread of its own, as the processing thread would.
  void Handle(const SDKControlMsg& msg) {
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this, msg] { m_task.HandleMessage(msg); });
  }
  bool WaitReplies(size_t n, double seconds = 5.0) {
    return WaitUntil([&] { return m_replies.Count() >= n; }, seconds);
  }
  // Waits until the task program end has received the command's lines.
  std::vector<std::string> LinesSent() { return m_link.Lines(); }

  Peers m_peers;
  Replies m_replies;
  ProgramLink m_link;
  std::atomic<int64_t> m_now{1000 * kMs};
  std::atomic<int> m_releases{0};
  SdkMsgControlTask m_task;
  std::thread m_worker;
};

TEST_F(CommandProcessing, OnlyTheExactKindDigitCompletesAMove) {
  struct Case {
    const char* answer;
    uint32_t status;
  };
  const Case cases[] = {{"2", kSdkStatusOk}, {"2\r", kSdkStatusFail}, {"2 ", kSdkStatusFail}, {"3", kSdkStatusFail}};
  uint32_t id = 1;
  for (const Case& c : cases) {
    Handle(MoveL(id));
    ASSERT_EQ(LinesSent().size(), 5u);
    m_task.EnQueueVKControlTask(c.answer);
    ASSERT_TRUE(WaitReplies(id));
    const auto reply = m_replies.All().back();
    EXPECT_EQ(reply.status, c.status) << "answer \"" << c.answer << "\"";
    EXPECT_EQ(reply.id, id);
    EXPECT_EQ(reply.fd, 60);
    ++id;
  }
}

TEST_F(CommandProcessing, AStaleAnswerDoesNotCompleteTheNextCommand) {
  m_task.EnQueueVKControlTask("2");  // left over: nothing waited for it
  Handle(MoveL(5));
  ASSERT_EQ(LinesSent().size(), 5u);
  EXPECT_FALSE(WaitReplies(1, 0.3)) << "the command waits for its own answer";
  m_task.EnQueueVKControlTask("2");
  ASSERT_TRUE(WaitReplies(1));
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusOk);
}

TEST_F(CommandProcessing, TheWaitEndsOnStopsErrorsAndTime) {
  struct Case {
    const char* what;
    std::function<void()> event;
    uint32_t status;
  };
  const Case cases[] = {
      {"24 hours without an answer", [&] { m_now += 86400001 * kMs; }, kSdkStatusTimeOut},
      {"the clock running backwards", [&] { m_now -= 5 * kMs; }, kSdkStatusTimeOut},
      {"motor on or pointer to main meanwhile", [&] { m_task.SetLoopFlag(4); }, kSdkStatusFail},
      {"emergency stop", [&] { m_task.SetLoopFlag(7); }, kSdkStatusFail},
      {"error-level alarm", [&] { m_peers.monitor.alarm = true; }, kSdkStatusFail},
      {"motors off", [&] { m_peers.robot_state = 1; }, kSdkStatusFail},
      {"stop motion", [&] { m_task.SetLoopFlag(2); }, kSdkStatusFail},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    m_task.SetLoopFlag(1);
    m_peers.monitor.alarm = false;
    m_peers.robot_state = 2;
    m_peers.motion.pp_calls = 0;
    Handle(MoveL(static_cast<uint32_t>(n)));
    ASSERT_EQ(LinesSent().size(), 5u) << c.what;
    EXPECT_FALSE(WaitReplies(n + 1, 0.1)) << c.what << ": still waiting before the event";
    c.event();
    ASSERT_TRUE(WaitReplies(++n)) << c.what;
    EXPECT_EQ(m_replies.All().back().status, c.status) << c.what;
    if (std::string(c.what) == "stop motion") {
      EXPECT_EQ(m_peers.motion.pp_calls.load(), 1) << "pointer to main";
    }
    if (m_worker.joinable()) m_worker.join();
    m_now = 1000 * kMs;
  }
}

TEST_F(CommandProcessing, AMoveWaitsWhileTheProgramIsNotRunning) {
  m_peers.motion.task_running_state = 1;
  m_task.EnQueueVKControlTask("");
  Handle(MoveL(3));
  ASSERT_EQ(LinesSent().size(), 5u);
  m_task.EnQueueVKControlTask("2");
  EXPECT_FALSE(WaitReplies(1, 0.3));
  m_peers.motion.task_running_state = 2;
  ASSERT_TRUE(WaitReplies(1));
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusOk);
}

TEST_F(CommandProcessing, WithoutTheTaskProgramAMoveFailsAtOnce) {
  m_task.SetShutDownFlag(true);
  m_task.HandleMessage(MoveL(8));
  ASSERT_EQ(m_replies.Count(), 1u);
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusFail);
  EXPECT_EQ(m_link.Read(100), "");
}

TEST_F(CommandProcessing, ToolUpdateIsAnsweredOrRefused) {
  Handle(Message(MSG_UPDATETOOLMSG, 11, "t1,0,0,50"));
  EXPECT_EQ(LinesSent(), (std::vector<std::string>{"5", "t1,0,0,50"}));
  m_task.EnQueueVKControlTask("5");
  ASSERT_TRUE(WaitReplies(1));
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusOk);

  // A line end inside the tool data would smuggle further commands to the program.
  m_task.HandleMessage(Message(MSG_UPDATETOOLMSG, 12, "t1\r2\r1\r"));
  ASSERT_EQ(m_replies.Count(), 2u);
  EXPECT_EQ(m_replies.All()[1].status, kSdkStatusFail);
  EXPECT_EQ(m_link.Read(100), "");
}

TEST_F(CommandProcessing, HomeMoveNeedsTheHomePositionEnabled) {
  m_task.HandleMessage(Message(MSG_MOVEHOME, 4));
  ASSERT_EQ(m_replies.Count(), 1u);
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusFail);
  EXPECT_EQ(m_link.Read(100), "") << "the default home record is disabled";
}

TEST_F(CommandProcessing, MotorOnStartsTheTaskProgram) {
  m_peers.splc.servo_conn_request = true;
  m_task.SetProjectPath("/ws/__Dovra_SDK_Task__");
  m_task.SetLoopFlag(1);
  m_task.HandleMessage(Message(MSG_MOTOR_ON, 21));
  ASSERT_EQ(m_replies.Count(), 1u);
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusOk);
  EXPECT_EQ(m_peers.motion.loaded, std::vector<std::string>{"/ws/__Dovra_SDK_Task__"});
  EXPECT_EQ(m_peers.splc.motor_ons.load(), 1);
  EXPECT_EQ(m_peers.motion.pp_calls.load(), 1);
  EXPECT_EQ(m_peers.manager.starts.load(), 1);
  EXPECT_EQ(m_task.GetLoopFlag(), 4) << "a move queued meanwhile fails";
}

// The task program connects once its first statements have run, which on a loaded machine
// takes a while: motor on answers once it has; without it, after the time it takes on an
// idle machine, or for a program motor on has started, once that has stopped or at a
// limit (OK in each case).
TEST_F(CommandProcessing, MotorOnWaitsWhileTheStartedProgramHasNotConnected) {
  struct Case {
    const char* what;
    bool running;  // already: motor on only waits for the connection
    std::function<void()> event;
    google::LogSeverity severity;
    const char* log;
  };
  const Case cases[] = {
      {"a running program connects late", true, [&] { m_task.SetShutDownFlag(false); }, google::GLOG_INFO,
       "the SDK task program connected after"},
      {"a running program does not connect", true, [&] { m_now += 5001 * kMs; }, google::GLOG_WARNING,
       "the SDK task program has not connected within 5000 ms"},
      {"the started program stops", false, [&] { m_now += 5001 * kMs; }, google::GLOG_WARNING,
       "the SDK task program has stopped without connecting"},
      {"the started program runs on",
       false,
       [&] {
         m_peers.manager.prog_state = 1;
         m_now += 5001 * kMs;
         EXPECT_FALSE(WaitReplies(m_replies.Count() + 1, 0.3)) << "still waiting";
         m_now += 55000 * kMs;
       },
       google::GLOG_WARNING, "the SDK task program has not connected within 60000 ms"},
  };
  m_peers.splc.servo_conn_request = true;
  uint32_t id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    varnos::test::LogCapture log;
    m_peers.manager.prog_state = c.running ? 1 : 0;
    m_task.SetShutDownFlag(true);
    const size_t before = m_replies.Count();
    Handle(Message(MSG_MOTOR_ON, id));
    const char* waiting = "MSG_MOTOR_ON: waiting for the SDK task program to connect";
    if (id == 80) {
      // Longer than the program takes to connect on an idle machine.
      EXPECT_FALSE(WaitReplies(before + 1, 5.5)) << "answered before the program connected";
    } else {
      ASSERT_TRUE(WaitUntil([&] { return log.Count(google::GLOG_INFO, waiting) == 1; })) << "the wait has begun";
    }
    c.event();
    ASSERT_TRUE(WaitReplies(before + 1));
    EXPECT_EQ(m_replies.All().back().id, id);
    EXPECT_EQ(m_replies.All().back().status, kSdkStatusOk);
    m_worker.join();
    EXPECT_EQ(log.Count(google::GLOG_INFO, waiting), 1);
    EXPECT_EQ(log.Count(c.severity, c.log), 1);
    m_now = 1000 * kMs;
    ++id;
  }
}

TEST_F(CommandProcessing, MotorOnRefusals) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    uint32_t status;
    bool loads;
  };
  const Case cases[] = {
      {"manual mode", [&] { m_peers.manager.control_mode = 0; }, kSdkStatusFail, false},
      {"emergency stop", [&] { m_peers.robot_state = 4; }, kSdkStatusFail, false},
      {"a program runs already", [&] { m_peers.manager.prog_state = 1; }, kSdkStatusOk, false},
      // Busy only because the robot still stops after its program ended: brought up anew.
      {"busy without a running program",
       [&] {
         m_peers.manager.prog_state = 1;
         m_peers.motion.task_running_state = 0;
       },
       kSdkStatusOk, true},
  };
  uint32_t id = 30;
  for (const Case& c : cases) {
    m_peers.manager.control_mode = 1;
    m_peers.robot_state = 2;
    m_peers.manager.prog_state = 0;
    m_peers.motion.task_running_state = 2;
    m_peers.splc.servo_conn_request = true;
    {
      std::lock_guard<std::mutex> lock(m_peers.motion.mutex);
      m_peers.motion.loaded.clear();
    }
    c.setup();
    m_task.SetLoopFlag(1);
    m_task.HandleMessage(Message(MSG_MOTOR_ON, id));
    ASSERT_EQ(m_replies.Count(), static_cast<size_t>(id - 29)) << c.what;
    EXPECT_EQ(m_replies.All().back().status, c.status) << c.what;
    {
      std::lock_guard<std::mutex> lock(m_peers.motion.mutex);
      EXPECT_EQ(m_peers.motion.loaded.empty(), !c.loads) << c.what;
    }
    EXPECT_EQ(m_task.GetLoopFlag(), c.status == kSdkStatusOk ? 4 : 1) << c.what;
    ++id;
  }
}

TEST_F(CommandProcessing, MotorOffAnswersEveryDroppedCommand) {
  for (uint32_t id = 41; id <= 43; ++id) {
    SDKControlMsg queued = MoveL(id);
    ASSERT_TRUE(m_task.EnQueueSDKControlTask(queued));
  }
  m_task.EnQueueVKControlTask("2");
  m_task.HandleMessage(Message(MSG_MOTOR_OFF, 40));
  const auto replies = m_replies.All();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].id, 40u);
  EXPECT_EQ(replies[0].status, kSdkStatusOk);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(replies[i].id, 40u + i);
    EXPECT_EQ(replies[i].status, kSdkStatusFail) << "no client waits for ever";
  }
  EXPECT_EQ(m_peers.manager.stops.load(), 1);
  EXPECT_EQ(m_peers.splc.motor_offs.load(), 1);
  EXPECT_EQ(m_releases.load(), 1);
  EXPECT_EQ(m_task.GetVkSocket(), -1);
  SDKControlMsg left;
  EXPECT_FALSE(m_task.GetTopSDKMsg(left));
  std::string answer;
  EXPECT_FALSE(m_task.GetTopVKMsg(answer));
  char byte;
  EXPECT_EQ(::recv(m_link.program, &byte, 1, 0), 0) << "the task program's connection is shut down";
}

TEST_F(CommandProcessing, RepliesOfAClientThatLeftReachNoNewerConnection) {
  SDKControlMsg gone = MoveL(41), other = MoveL(42);
  other.fd = 61;
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(gone));
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(other));
  m_task.ForgetClient(60);  // its socket number may now be given to a new client
  SDKControlMsg newer = MoveL(43);
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(newer));
  SDKControlMsg off = Message(MSG_MOTOR_OFF, 40);
  off.fd = 62;
  m_task.HandleMessage(off);
  const auto replies = m_replies.All();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].id, 40u);
  EXPECT_EQ(replies[1].id, 42u);
  EXPECT_EQ(replies[1].fd, 61);
  EXPECT_EQ(replies[2].id, 43u) << "the newer client on the same number is answered";
  EXPECT_EQ(replies[2].fd, 60);
}

TEST_F(CommandProcessing, MotorOffRefusedWhileTheRobotMoves) {
  m_peers.motion.busy = true;
  m_task.HandleMessage(Message(MSG_MOTOR_OFF, 50));
  ASSERT_EQ(m_replies.Count(), 1u);
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusFail);
  EXPECT_EQ(m_peers.splc.motor_offs.load(), 0);
  EXPECT_EQ(m_task.GetVkSocket(), m_link.task) << "the connection stays";
}

TEST_F(CommandProcessing, TheThreadCarriesCommandsOutInOrder) {
  ASSERT_TRUE(m_task.Start());
  SDKControlMsg first = MoveL(71), second = MoveL(72, MSG_MOVEJ);
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(first));
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(second));
  ASSERT_EQ(LinesSent()[0], "2");
  EXPECT_FALSE(WaitReplies(1, 0.1)) << "the second waits behind the first";
  m_task.EnQueueVKControlTask("2");
  ASSERT_TRUE(WaitReplies(1));
  ASSERT_EQ(LinesSent()[0], "3");
  m_task.EnQueueVKControlTask("3");
  ASSERT_TRUE(WaitReplies(2));
  const auto replies = m_replies.All();
  EXPECT_EQ(replies[0].id, 71u);
  EXPECT_EQ(replies[1].id, 72u);
  EXPECT_EQ(replies[1].status, kSdkStatusOk);
}

// The processing thread's runs on a CPU over `span` (-1 where it is not found), and how long
// the span lasted.
long long ProcessorRuns(std::chrono::milliseconds span, double* seconds) {
  return varnos::test::ThreadRunsOver(::getpid(), "Robot-SDK-Proce", span, seconds);
}

// With nothing queued the processing thread sleeps (it is woken by the next message), and
// while a move waits for its answer it looks at the wait's other ends once every recheck
// interval, not more often: the thread is a real-time one, and whatever it runs beside the
// controller's cycles it takes from them.
TEST_F(CommandProcessing, TheThreadSleepsUntilItHasWorkAndWhileAnAnswerIsAwaited) {
  ASSERT_TRUE(m_task.Start());
  double seconds = 0.0;
  ASSERT_TRUE(WaitUntil([&] { return ProcessorRuns(std::chrono::milliseconds(1), &seconds) >= 0; }, 5.0));
  const long long idle = ProcessorRuns(std::chrono::milliseconds(500), &seconds);
  EXPECT_LE(idle, 1) << "woken " << idle << " times in " << seconds << " s with nothing queued";
  SDKControlMsg move = MoveL(81);
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(move));
  ASSERT_EQ(LinesSent().size(), 5u) << "woken by the message";
  const long long waiting = ProcessorRuns(std::chrono::milliseconds(500), &seconds);
  const double looks = seconds / std::chrono::duration<double>(SdkMsgControlTask::kAnswerRecheck).count();
  EXPECT_GE(waiting, 0);
  EXPECT_LE(waiting, 1.5 * looks + 5) << "woken " << waiting << " times in " << seconds << " s of the answer wait";
  EXPECT_EQ(m_replies.Count(), 0u);
  m_task.EnQueueVKControlTask("2");
  ASSERT_TRUE(WaitReplies(1));
  EXPECT_EQ(m_replies.All()[0].status, kSdkStatusOk);
}

// The processing thread of this process, read from /proc (null where it is not found).
std::unique_ptr<varnos::test::ThreadUsage> Processor() {
  for (const auto& entry : varnos::test::ThreadUsages(::getpid())) {
    if (entry.second.name == "Robot-SDK-Proce") return std::make_unique<varnos::test::ThreadUsage>(entry.second);
  }
  return nullptr;
}

// A command may load and start the task program or wait long for its answer: the processing
// thread runs on the CPUs of the process that no activity is pinned to, at its priority 20,
// looked at again before each command (for the activities made after it), or, where every
// CPU has a cycle pinned to it, as an ordinary thread on all of them. It ran on any CPU of
// the process at priority 20, the cycles' and program execution's among them.
TEST_F(CommandProcessing, TheThreadRunsOnNoCpuACycleIsPinnedTo) {
  const std::vector<unsigned> bits = varnos::test::ProcessCpuBits();
  ASSERT_GE(bits.size(), 2u) << "a process of one CPU shows nothing";
  const bool real_time = varnos::test::RealTimePermitted();
  std::set<int> process, spare;
  for (unsigned bit : bits) process.insert(static_cast<int>(RTT::os::MappedCpu(bit)));
  spare = process;
  spare.erase(static_cast<int>(RTT::os::MappedCpu(bits[0])));
  unsigned every = 0;
  for (unsigned bit : bits) every |= 1u << bit;

  // A cycle on the first CPU of the process, made before the thread.
  RTT::Activity first(ORO_SCHED_RT, RTT::os::HighestPriority, 0.002, 1u << bits[0], nullptr, "pinned cycle");
  ASSERT_TRUE(m_task.Start());
  // Placed once it has started.
  WaitUntil([&] { return Processor() && Processor()->cpus == spare; }, 5.0);
  std::unique_ptr<varnos::test::ThreadUsage> t = Processor();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cpus, spare);
  EXPECT_EQ(t->RealTime(), real_time);
  EXPECT_EQ(t->priority, real_time ? SdkMsgControlTask::kProcessorPriority : 0);

  // Cycles on every CPU, made after the thread: the next command runs as an ordinary thread.
  RTT::Activity all(ORO_SCHED_RT, RTT::os::HighestPriority, 0.002, every, nullptr, "pinned cycles");
  SDKControlMsg move = MoveL(82);
  ASSERT_TRUE(m_task.EnQueueSDKControlTask(move));
  ASSERT_EQ(LinesSent().size(), 5u);
  t = Processor();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cpus, process);
  EXPECT_FALSE(t->RealTime());
  m_task.EnQueueVKControlTask("2");
  ASSERT_TRUE(WaitReplies(1));
}

TEST_F(CommandProcessing, BindingStopsAtTheFirstMissingComponent) {
  SdkMsgControlTask task;
  RTT::TaskContext lone("Robot");
  EXPECT_FALSE(task.Bind(&lone, &m_peers.controller));
  EXPECT_FALSE(task.Bind(nullptr, nullptr));
}

}  // namespace
