// The command mode's frame: which texts are commands, what is queued as data, the
// switch words, the binding of the peers and the number format.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "support/log_capture.h"

namespace {

using s21::CommandMode;
using Answers = std::vector<std::string>;

TEST_F(CommandMode, OnlyExactCommandTextsStayOutOfTheDataQueue) {
  struct Case {
    const char* text;
    bool queued;
    bool answered;
  };
  const Case cases[] = {
      {"state", false, true},
      {" state", true, false},  // no trimming
      {"State", true, false},   // no case folding
      {"state\r", true, false},
      {"hello", true, false},
      {"load_project_list", false, false},  // a command text no family answers
      {"load_prog", false, false},
      {"GetAllIO", true, true},            // answered and also data
      {"set_step_override:50", true, true}, // texts with arguments are data as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_conn->ClearSocketBuff();
    const Answers answers = Ask(c.text);
    EXPECT_EQ(m_conn->QueuedMsgCount(), c.queued ? 1 : 0);
    EXPECT_EQ(!answers.empty(), c.answered);
  }
  EXPECT_EQ(CommandMode::Answer("state"), "MOTOR_OFF");
}

TEST_F(CommandMode, DisableAndEnableSwitchTheModeOfThisConnection) {
  EXPECT_EQ(Ask("Quarvelo::SocketInterface::Disable"), Answers{"true"});
  EXPECT_FALSE(m_conn->IsCommandMode());
  m_conn->ClearSocketBuff();
  EXPECT_FALSE(m_conn->Receive("state"));  // refused: the connection pauses before the next message
  EXPECT_TRUE(m_conn->TakeAnswers().empty());
  EXPECT_EQ(m_conn->QueuedMsgCount(), 0);  // a command text is never data
  EXPECT_FALSE(m_conn->Receive("hello"));
  EXPECT_EQ(m_conn->QueuedMsgCount(), 1);
  EXPECT_EQ(Ask("Quarvelo::SocketInterface::Enable"), Answers{"true"});
  EXPECT_EQ(Answer("state"), "MOTOR_OFF");

  // Another connection keeps its own mode.
  auto other = std::make_shared<varnos::test::RecordingConnection>(m_env, true);
  ASSERT_TRUE(other->Config());
  m_conn->Receive("Quarvelo::SocketInterface::Disable");
  other->Receive("state");
  EXPECT_EQ(other->TakeAnswers(), Answers{"MOTOR_OFF"});
}

TEST_F(CommandMode, AProgramsConnectionRunsNoCommands) {
  auto program = std::make_shared<varnos::test::RecordingConnection>(m_env, false);
  ASSERT_TRUE(program->Config());
  EXPECT_TRUE(program->Receive("start"));
  EXPECT_TRUE(program->Receive("hello"));
  EXPECT_TRUE(program->Receive("Quarvelo::SocketInterface::Enable"));
  EXPECT_TRUE(program->TakeAnswers().empty());
  EXPECT_FALSE(m_log.Has("ProgramStartRespond"));
  EXPECT_EQ(program->QueuedMsgCount(), 1);  // hello only
  // The Disable word is answered (and queued) on every connection.
  EXPECT_TRUE(program->Receive("Quarvelo::SocketInterface::Disable"));
  EXPECT_EQ(program->TakeAnswers(), Answers{"true"});
  EXPECT_EQ(program->QueuedMsgCount(), 2);
}

TEST_F(CommandMode, TheFirstCommandOnAThreadMakesItAProcessorTask) {
  varnos::test::LogCapture log;
  Ask("state");
  Ask("state");
  EXPECT_EQ(log.Count(google::GLOG_INFO, "Turn asio thread to xenomai rt-task[Socket-Msg-Processor"), 1);
}

TEST_F(CommandMode, BindingStopsAtTheFirstMissingPeer) {
  m_peers.Remove("SystemMonitor");
  auto conn = std::make_shared<varnos::test::RecordingConnection>(m_env, true);
  varnos::test::LogCapture log;
  EXPECT_FALSE(conn->Config());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "m_get_alarm_caller is not ready"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "is not ready"), 1);  // nothing after it is tried
  // Members before it are bound, the later ones answer their defaults.
  m_state.control_mode = 1;
  conn->Receive("stop");
  EXPECT_EQ(conn->TakeAnswers(), Answers{"false"});  // control_mode (bound later) reads 0
  EXPECT_TRUE(conn->Receive("jnt_pos"));
}

TEST_F(CommandMode, AxisCountFollowsTheTrack) {
  m_env.inner_axis = 4;
  m_env.total_axis = 5;
  m_state.track_enable = true;
  ASSERT_TRUE(m_conn->Config());
  EXPECT_EQ(m_conn->AxisNum(), 4);
  m_state.track_enable = false;
  ASSERT_TRUE(m_conn->Config());
  EXPECT_EQ(m_conn->AxisNum(), 5);
}

TEST(NumberText, TwoDecimalsAtAnySize) {
  EXPECT_EQ(doubleToString(2.5), "2.50");
  EXPECT_EQ(doubleToString(-0.004), "-0.00");
  EXPECT_EQ(doubleToString(1e20), "100000000000000000000.00");
  EXPECT_EQ(FixedList({1, 2.25, -3}, 4), "1.0000,2.2500,-3.0000");
  EXPECT_EQ(FixedList({}, 2), "");
}

}  // namespace
