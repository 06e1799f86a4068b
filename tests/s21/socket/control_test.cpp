// The control family: program start, stop and pointer, projects, motors, servo
// connection, emergency-stop reset, the step override and their notifications.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "support/log_capture.h"
#include "util/preprocessor_utility.h"

namespace {

using s21::CommandMode;
using Answers = std::vector<std::string>;
using Calls = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const std::chrono::seconds kAnswerDeadline(30);

class Control : public CommandMode {
 protected:
  // A project folder of the workspace (with its project file when `project`).
  std::string AddProject(const std::string& name, bool project = true) {
    const std::string dir = VELKL::WorkspaceDir() + name;
    boost::filesystem::create_directories(dir);
    if (project) std::ofstream(dir + "/.VK") << "";
    return dir;
  }
};

// A start refused here logs why and raises "10046", as the task manager does for the starts
// it refuses (it logs and raises its own); every start logs its result.
TEST_F(Control, StartNeedsAutomaticModeAndNoErrorAlarm) {
  struct Case {
    int mode;
    const char* alarm;
    bool start_result;
    const char* answer;
    bool started;
    const char* why;  // the warning of a refusal here, or none
  };
  const Case cases[] = {
      {1, "", true, "true", true, nullptr},
      {1, "", false, "false", true, nullptr},
      {0, "", true, "false", false, "control mode 0 is not automatic"},
      {2, "", true, "false", false, "control mode 2 is not automatic"},
      {1, "10090", true, "false", false, "error alarm 10090 is current"},
  };
  varnos::test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " '" + c.alarm + "'");
    // The intake drops a repeat of an alarm within 250 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_log.Clear();
    log.Clear();
    m_env.TakeAlarms();
    m_state.control_mode = c.mode;
    m_state.alarm_code = c.alarm;
    m_state.prog_start_result = c.start_result;
    EXPECT_EQ(Answer("start"), c.answer);
    EXPECT_EQ(m_log.Has("ProgramStartRespond"), c.started);
    EXPECT_EQ(log.Count(google::GLOG_INFO, std::string(" socket start program result : ") + c.answer), 1);
    const std::vector<std::string> alarms = m_env.TakeAlarms();
    if (c.why) {
      EXPECT_EQ(log.Count(google::GLOG_WARNING, std::string("Prog start fail, socket start refused: ") + c.why), 1);
      EXPECT_EQ(alarms, (std::vector<std::string>{"10046:12:"}));
    } else {
      EXPECT_TRUE(alarms.empty());
    }
  }
}

TEST_F(Control, StopAndPointerToMain) {
  m_state.control_mode = 0;
  EXPECT_EQ(Answer("stop"), "false");
  EXPECT_TRUE(m_log.Calls().empty());
  m_state.control_mode = 1;
  EXPECT_EQ(Answer("stop"), "true");
  EXPECT_EQ(m_log.Calls(), (Calls{"StopCollision", "ProgramStop"}));

  m_log.Clear();
  m_state.prog_state = 1;  // running
  EXPECT_EQ(Answer("pp_to_main"), "false");
  EXPECT_TRUE(m_log.Calls().empty());
  for (const int result : {0, 3, -1}) {
    m_state.prog_state = 2;
    m_state.pp_to_main_result = result;
    EXPECT_EQ(Answer("pp_to_main"), result == 0 ? "true" : "false");
  }
  // Only whole keywords are control commands.
  for (const char* text : {"Start", "stop ", "motor_on\r", "set_step_override"}) {
    SCOPED_TRACE(text);
    m_log.Clear();
    EXPECT_EQ(Answer(text), "<none>");
    EXPECT_TRUE(m_log.Calls().empty());
  }
}

TEST_F(Control, ListAndLoadProjectsByNameOnly) {
  EXPECT_EQ(Answer("list_prog"), "");
  const std::string demo = AddProject("demo");
  AddProject("other");
  AddProject("not_a_project", false);
  const std::string list = Answer("list_prog");
  EXPECT_TRUE(list == "demo\nother" || list == "other\ndemo") << list;

  EXPECT_EQ(Answer("load_prog:demo"), "true");
  EXPECT_EQ(Answer("load_prog::demo"), "true");  // a run of ':' is one separator
  EXPECT_EQ(Answer("load_prog:demo:x"), "true");
  EXPECT_EQ(m_log.Calls(), (Calls{"LoadProject " + demo, "LoadProject " + demo, "LoadProject " + demo}));
  const std::vector<varnos::test::SentNotification> sent = m_env.Notifications();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].id, 271);
  EXPECT_EQ(sent[0].payload, demo);  // the absolute path, no terminating zero

  m_log.Clear();
  AddProject("..hidden");
  for (const char* text : {"load_prog:", "load_prog:missing", "load_prog:not_a_project", "load_prog:../demo",
                           "load_prog:/demo", "load_prog:.hidden", "load_prog:..hidden", "load_prog:a\\b",
                           "load_prog:demo/..", "load_prog:."}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Answer(text), "false");
  }
  EXPECT_TRUE(m_log.Calls().empty());
  m_state.load_project_result = 4;
  EXPECT_EQ(Answer("load_prog:demo"), "false");
  m_env.multitasking = true;
  m_log.Clear();
  EXPECT_EQ(Answer("load_prog:demo"), "false");
  EXPECT_TRUE(m_log.Calls().empty());
  EXPECT_EQ(m_env.Notifications().size(), 3u);
}

// A load answered "false" says why in the log, as the pendant's load of a path does.
TEST_F(Control, EveryRefusedLoadIsLoggedWithItsReason) {
  AddProject("demo");
  AddProject("not_a_project", false);
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"load_prog:missing", "load_prog:missing failed: Load Prog Project failed, given directory["},
      {"load_prog:not_a_project", "load_prog:not_a_project failed: Load Prog Project failed, not exist vaild .VK"},
      {"load_prog:../demo", "a project is given by its name, not a path"},
      {"load_prog:", "a project is given by its name, not a path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    varnos::test::LogCapture log;
    EXPECT_EQ(Answer(c.text), "false");
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.reason) + log.Count(google::GLOG_WARNING, c.reason), 1);
  }
  {
    m_state.load_project_result = 4;
    varnos::test::LogCapture log;
    EXPECT_EQ(Answer("load_prog:demo"), "false");
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "load_prog:demo failed: the load of "), 1);
  }
  m_env.multitasking = true;
  varnos::test::LogCapture log;
  EXPECT_EQ(Answer("load_prog:demo"), "false");
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "load_prog refused: the controller runs the tasks of its task table"), 1);
}

// Without the motion task the load and the pointer move have nobody to run them: an
// unbound caller's 0 must not read as success.
TEST_F(Control, WithoutItsPeersNothingIsReportedDone) {
  AddProject("demo");
  m_peers.Remove("MotionTask");
  auto conn = std::make_shared<varnos::test::RecordingConnection>(m_env, true);
  EXPECT_FALSE(conn->Config());
  for (const char* text : {"load_prog:demo", "pp_to_main"}) {
    conn->Receive(text);
    EXPECT_EQ(conn->TakeAnswers(), Answers{"false"}) << text;
  }
  EXPECT_TRUE(m_env.Notifications().empty());
}

TEST_F(Control, MotorOnAnswersLaterFromItsOwnThread) {
  m_state.control_mode = 0;
  EXPECT_EQ(Answer("motor_on"), "false");
  EXPECT_FALSE(m_state.servo_conn_request);

  m_state.control_mode = 1;
  const auto sent = Clock::now();
  EXPECT_EQ(Answer("motor_on"), "<none>");
  EXPECT_TRUE(m_state.servo_conn_request);
  // Served meanwhile: the connection is not held up by the delayed answer.
  EXPECT_EQ(Answer("state"), "MOTOR_OFF");
  ASSERT_TRUE(m_conn->WaitAnswers(3, kAnswerDeadline));  // "false", "MOTOR_OFF", then the delayed one
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(1200));
  EXPECT_EQ(m_conn->TakeAnswers(), Answers{"true"});
  EXPECT_TRUE(m_log.Has("SequenceMotorOnResponse"));

  m_state.motor_on_result = false;
  EXPECT_EQ(Answer("motor_on"), "<none>");
  ASSERT_TRUE(m_conn->WaitAnswers(4, kAnswerDeadline));
  EXPECT_EQ(m_conn->TakeAnswers(), Answers{"false"});
}

TEST_F(Control, TheDelayedAnswerHoldsItsConnection) {
  m_state.control_mode = 1;
  std::weak_ptr<varnos::test::RecordingConnection> weak = m_conn;
  m_conn->Receive("motor_on");
  m_conn.reset();  // the connection is closed and released by its owner
  ASSERT_FALSE(weak.expired());
  const auto end = Clock::now() + kAnswerDeadline;
  while (!weak.expired() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(weak.expired());  // released once the answer went out
  EXPECT_TRUE(m_log.Has("SequenceMotorOnResponse"));
}

TEST_F(Control, MotorOffNeedsAutomaticModeAndAnIdleRobot) {
  m_state.robot_busy = true;
  EXPECT_EQ(Answer("motor_off"), "false");
  m_state.robot_busy = false;
  m_state.control_mode = 2;
  EXPECT_EQ(Answer("motor_off"), "false");
  EXPECT_TRUE(m_log.Calls().empty());
  m_state.control_mode = 1;
  EXPECT_EQ(Answer("motor_off"), "true");
  m_state.motor_off_result = false;
  EXPECT_EQ(Answer("motor_off"), "false");
}

TEST_F(Control, ConnectServoIsNeverAnswered) {
  EXPECT_EQ(Answer("connect_servo"), "<none>");
  EXPECT_TRUE(m_state.servo_conn_request);
}

TEST_F(Control, EstopResetAnswersFromTheStateAfterAPause) {
  struct Case {
    int state;
    int after_clear;
    const char* answer;
    bool cleared;
  };
  // In the fault state (5) nothing is reset.
  const Case cases[] = {{4, 1, "true", true}, {4, -1, "false", true}, {2, -1, "true", false}, {5, -1, "false", false}};
  size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    m_log.Clear();
    m_peers.unit.robot_state = c.state;
    m_state.state_after_estop_clear = c.after_clear;
    const auto sent = Clock::now();
    EXPECT_EQ(Answer("estop_reset"), "<none>");
    ASSERT_TRUE(m_conn->WaitAnswers(++answers, kAnswerDeadline));
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(200));
    EXPECT_EQ(m_conn->TakeAnswers(), Answers{c.answer});
    EXPECT_EQ(m_log.Has("ClearEmgergencyLogAlarm 0"), c.cleared);
  }
}

TEST_F(Control, StepOverrideIsLimitedAndNotified) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {{"set_step_override:150", 100}, {"set_step_override:0", 1},  {"set_step_override:-5", 1},
                        {"set_step_override:abc", 1},   {"set_step_override:", 1},   {"set_step_override::42", 42},
                        {"set_step_override: 7x", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_log.Clear();
    EXPECT_EQ(Answer(c.text), "true");
    EXPECT_EQ(m_log.Calls(), Calls{"SetRunPara 3 " + std::to_string(c.value)});
    const varnos::test::SentNotification n = m_env.Notifications().back();
    EXPECT_EQ(n.id, 299);
    ASSERT_EQ(n.payload.size(), 4u);
    EXPECT_EQ(n.payload, std::string({static_cast<char>(c.value), 0, 0, 0}));
  }
}

TEST_F(Control, ClearAlarmNotifiesThePendantAndEnableAnswers) {
  EXPECT_EQ(Answer("clear_alarm"), "true");
  ASSERT_EQ(m_env.Notifications().size(), 1u);
  EXPECT_EQ(m_env.Notifications()[0].id, 124);
  EXPECT_EQ(m_env.Notifications()[0].payload, "");
  EXPECT_EQ(Answer("Quarvelo::SocketInterface::Enable"), "true");
}

// The answer is "true" only where a pendant took the clear: not without one, and not in
// the fault state, whose alarm stays until a restart (the pendant is not told).
TEST_F(Control, ClearAlarmIsFalseWhereNothingIsCleared) {
  m_env.pendant_connected = false;
  EXPECT_EQ(Answer("clear_alarm"), "false");
  EXPECT_EQ(m_env.Notifications().size(), 1u);
  m_env.pendant_connected = true;
  m_peers.unit.robot_state = 5;
  EXPECT_EQ(Answer("clear_alarm"), "false");
  EXPECT_EQ(m_env.Notifications().size(), 1u) << "no clear in the fault state";
}

}  // namespace
