// The vision-camera link: the camera text protocol, and the links against cameras
// played by loopback servers written from the protocol (text + end mark, no prefix).

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conveyor/conveyor_vision_interface.h"
#include "support/fake_alarm_peers.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using conveyor::ConveyorVisionConf;
using conveyor::ConveyorVisionInterface;
using conveyor::WobjPosInfo;
using varnos::test::FakeAlarmWorld;
using varnos::test::LogCapture;
using varnos::test::LoopbackServer;
using varnos::test::WaitFor;

std::string Text(const std::vector<WobjPosInfo>& list) {
  std::ostringstream out;
  for (const WobjPosInfo& p : list) out << "[" << p.id << " " << p.x << " " << p.y << " " << p.angle << "]";
  return out.str();
}

// The callback's view: every list handed over, and what it answers.
class CameraLinkTest : public ::testing::Test {
 protected:
  CameraLinkTest() : alarms(Levels()) {}

  std::unique_ptr<AlarmPeers> Levels() {
    alarm_world.levels["13016"] = ALARM_LEVEL_NOTICE;
    alarm_world.levels["13017"] = ALARM_LEVEL_ERROR;
    return std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&alarm_world));
  }
  ConveyorVisionConf Conf(int input_port, int output_port) {
    ConveyorVisionConf c;
    c.conveyor_name = "belt";
    c.camera_ip = "127.0.0.1";
    c.cap_instruction = "CAP";
    c.cap_ack = "ok";
    c.empty_data_ack = "none";
    c.end_mark = "\r";
    c.input_port = input_port;
    c.output_port = output_port;
    return c;
  }
  ConveyorVisionInterface::Callback Recorder() {
    return [this](std::vector<WobjPosInfo>& list) {
      std::this_thread::sleep_for(callback_delay);
      std::lock_guard<std::mutex> lock(mutex);
      lists.push_back(Text(list));
      return answer;
    };
  }
  std::vector<std::string> Lists() {
    std::lock_guard<std::mutex> lock(mutex);
    return lists;
  }
  bool ListsBecome(const std::vector<std::string>& want) {
    return WaitFor([&] { return Lists() == want; }, 5000ms);
  }

  FakeAlarmWorld alarm_world;
  AlarmManager alarms;
  std::mutex mutex;
  std::vector<std::string> lists;
  bool answer = true;
  std::chrono::milliseconds callback_delay{0};
};

TEST_F(CameraLinkTest, MessagesBecomeOrderedObjectListsOrAreDropped) {
  struct Case {
    std::string msg;
    bool called;
    const char* list;  // what the callback got
    const char* log;   // an error or warning line that must appear
  };
  const std::vector<Case> cases = {
      {"  OK  ", false, "", nullptr},
      {"NONE", true, "", nullptr},
      {"A1,1,2,3;A2:4:5:6", true, "[A1 1 2 3][A2 4 5 6]", nullptr},
      {"A1,1,2,3 A2:4:5:6", true, "[A1 1 2 3][A2 4 5 6]", nullptr},
      {"\tA1,120.5,-33.2,90;;A2,310,12.75,-45.5\n", true, "[A1 120.5 -33.2 90][A2 310 12.75 -45.5]", nullptr},
      {",1,2,3", true, "[ 1 2 3]", nullptr},
      {"   ", true, "", nullptr},
      {"A1, 1, 2, 3", false, "", "On camera data error, data loss"},
      {"A1,1,2", false, "", "On camera data error, data loss"},
      {"A1,1,2,3,4", false, "", "On camera data error, data loss"},
      {"A1,,1,2,3", false, "", "On camera data error, data loss"},
      {"A0,1,2,3;A1,1,x,3", false, "", "Parse wobj pos info failed, tip:"},
      {"A1,1,2,3abc", false, "", "Parse wobj pos info failed, tip:"},
      {"A1,nan,2,3", false, "", "Parse wobj pos info failed, tip:"},
      {"A1,1,inf,3", false, "", "Parse wobj pos info failed, tip:"},
      {"A1,1e999,2,3", false, "", "Parse wobj pos info failed, tip:"},
  };
  ConveyorVisionInterface link(Recorder(), Conf(1, 1), &alarms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    LogCapture log;
    lists.clear();
    std::string msg = c.msg;
    EXPECT_TRUE(link.OnCameraDataRecv(&msg)) << "a message that does not parse is consumed";
    EXPECT_EQ(Lists().size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(Lists()[0], c.list);
    }
    if (c.log) {
      EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
      EXPECT_EQ(log.Count(google::GLOG_WARNING, "Parser wobj pos meta failed"), 1);
    }
  }
  // The callback's answer is the message's.
  answer = false;
  std::string msg = "A1,1,2,3";
  EXPECT_FALSE(link.OnCameraDataRecv(&msg));
}

TEST_F(CameraLinkTest, OneLinkCarriesInstructionsAndResults) {
  LoopbackServer camera;
  ConveyorVisionInterface link(Recorder(), Conf(camera.Port(), camera.Port()), &alarms);
  EXPECT_FALSE(link.IsCameraOn());
  EXPECT_FALSE(link.ImageCapture()) << "nothing is sent before the link is up";
  ASSERT_TRUE(link.StartWork());
  ASSERT_TRUE(camera.Accept());
  EXPECT_TRUE(link.IsCameraOn());
  EXPECT_EQ(varnos::test::TakeAlarms(alarms), std::vector<std::string>{"13016:0:ConveyorCamera:belt"});

  EXPECT_TRUE(link.ImageCapture());
  EXPECT_TRUE(link.ImageCapture());
  EXPECT_EQ(camera.Receive(8), "CAP\rCAP\r");
  camera.Send("ok\rA1,1,2,3;A2:4:5:6\r");
  EXPECT_TRUE(ListsBecome({"[A1 1 2 3][A2 4 5 6]"}));

  // Garbage, an over-long message and an empty one leave the link working.
  camera.Send("@@#,;;\x01\xff\r");
  camera.Send(std::string(70000, 'G') + "\r\r");
  camera.Send("B7,10,20,30\r");
  EXPECT_TRUE(ListsBecome({"[A1 1 2 3][A2 4 5 6]", "[B7 10 20 30]"}));
  EXPECT_TRUE(link.IsCameraOn());
  EXPECT_TRUE(link.ImageCapture());
  EXPECT_EQ(camera.Receive(4), "CAP\r");

  // Up already: no new connection, no second alarm.
  EXPECT_TRUE(link.StartWork());
  EXPECT_FALSE(camera.Accept(300));
  EXPECT_TRUE(varnos::test::TakeAlarms(alarms).empty());
}

TEST_F(CameraLinkTest, TwoPortsMakeAnInstructionLinkAndAResultLink) {
  LoopbackServer instructions, results;
  // A negative setting names the port of the same magnitude.
  ConveyorVisionInterface link(Recorder(), Conf(-instructions.Port(), results.Port()), &alarms);
  ASSERT_TRUE(link.StartWork());
  ASSERT_TRUE(instructions.Accept());
  ASSERT_TRUE(results.Accept());
  EXPECT_EQ(varnos::test::TakeAlarms(alarms),
            (std::vector<std::string>{"13016:0:ConveyorCamera:belt-Input", "13016:0:ConveyorCamera:belt-Output"}));
  EXPECT_TRUE(link.ImageCapture());
  EXPECT_EQ(instructions.Receive(4), "CAP\r");
  instructions.Send("A9,9,9,9\r");  // read and thrown away
  results.Send("A1,1,2,3\r");
  EXPECT_TRUE(ListsBecome({"[A1 1 2 3]"}));
  EXPECT_TRUE(results.Drain(200).empty()) << "nothing is sent on the result link";

  // One link down: StopWork leaves both alone, the next StartWork rebuilds both.
  const int result_port = results.Port();
  results.StopListening();
  results.CloseClient();
  ASSERT_TRUE(WaitFor([&] { return !link.IsCameraOn(); }, 5000ms));
  EXPECT_TRUE(link.StopWork());
  EXPECT_FALSE(instructions.ClosedByPeer(300));
  LoopbackServer results_again(result_port);
  ASSERT_EQ(results_again.Port(), result_port);
  ASSERT_TRUE(link.StartWork());
  EXPECT_TRUE(instructions.Accept()) << "the instruction link is rebuilt as well";
  EXPECT_TRUE(results_again.Accept());
  EXPECT_TRUE(link.IsCameraOn());
}

TEST_F(CameraLinkTest, ACameraThatDoesNotAnswerLeavesNoLinkBehind) {
  LogCapture log;
  int port = 0;
  {
    LoopbackServer gone;  // a port nobody listens on any more
    port = gone.Port();
  }
  ConveyorVisionInterface link(Recorder(), Conf(port, port), &alarms);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(link.StartWork());
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms) << "ten waits of 100 ms";
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Camera socket connect to server failed!"), 1);
  EXPECT_EQ(varnos::test::TakeAlarms(alarms), std::vector<std::string>{"13017:1:ConveyorCamera:belt"});
  EXPECT_FALSE(link.IsCameraOn());
  EXPECT_FALSE(link.ImageCapture());
  // The camera comes up later: no link reconnects by itself, the next StartWork connects.
  LoopbackServer camera(port);
  ASSERT_EQ(camera.Port(), port);
  EXPECT_FALSE(camera.Accept(1200));
  EXPECT_TRUE(link.StartWork());
  EXPECT_TRUE(camera.Accept());
}

TEST_F(CameraLinkTest, RefusedSettingsAndSendsReportFailure) {
  LogCapture log;
  LoopbackServer camera;
  ConveyorVisionConf conf = Conf(camera.Port(), camera.Port());
  conf.end_mark = "";
  ConveyorVisionInterface link(Recorder(), conf, &alarms);
  EXPECT_FALSE(link.StartWork()) << "an empty end mark cannot delimit messages";
  EXPECT_FALSE(camera.Accept(300));
  // An instruction too long to frame is a failed send, and nothing goes out.
  conf.end_mark = "\r\n";
  conf.cap_instruction = std::string(70000, 'C');
  link.ReInitVisionInterface(conf);
  ASSERT_TRUE(link.StartWork());
  ASSERT_TRUE(camera.Accept());
  EXPECT_FALSE(link.ImageCapture());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "pack msg error: length exceeded the ST_ASIO_MSG_BUFFER_SIZE!"), 1);
  EXPECT_TRUE(camera.Drain(200).empty());
  // New settings while up: the links are released and the next StartWork uses them.
  conf.cap_instruction = "GO";
  link.ReInitVisionInterface(conf);
  EXPECT_FALSE(link.IsCameraOn());
  EXPECT_TRUE(camera.ClosedByPeer());
  ASSERT_TRUE(link.StartWork());
  ASSERT_TRUE(camera.Accept());
  EXPECT_TRUE(link.ImageCapture());
  EXPECT_EQ(camera.Receive(4), "GO\r\n");
}

// StartWork holds the link lock while it connects (up to 1 s); a message arriving on
// an old link meanwhile waits for that lock in the old link's thread. The old links are
// shut down only after the lock is released, so StartWork returns instead of waiting for
// a thread that waits for it; the same holds for releasing and destroying a busy link.
TEST_F(CameraLinkTest, RebuildingWhileAnOldLinkHasAMessageDoesNotDeadlock) {
  LoopbackServer instructions, results;
  {
    ConveyorVisionInterface link(Recorder(), Conf(instructions.Port(), results.Port()), &alarms);
    ASSERT_TRUE(link.StartWork());
    ASSERT_TRUE(instructions.Accept());
    ASSERT_TRUE(results.Accept());
    instructions.StopListening();
    instructions.CloseClient();
    ASSERT_TRUE(WaitFor([&] { return !link.IsCameraOn(); }, 5000ms));
    auto rebuilt = std::async(std::launch::async, [&] { return link.StartWork(); });
    std::this_thread::sleep_for(200ms);  // StartWork is connecting (and holds the lock)
    results.Send("A1,1,2,3\r");        // on the old result link
    ASSERT_EQ(rebuilt.wait_for(20s), std::future_status::ready) << "StartWork waits for the old link's thread";
    EXPECT_FALSE(rebuilt.get()) << "the instruction link has no camera";
    EXPECT_TRUE(results.ClosedByPeer()) << "the old result link is shut down";
    // A busy link destroyed with messages waiting: the destructor returns and no
    // callback runs afterwards.
    callback_delay = 20ms;
    LoopbackServer camera;
    ConveyorVisionInterface busy(Recorder(), Conf(camera.Port(), camera.Port()), &alarms);
    ASSERT_TRUE(busy.StartWork());
    ASSERT_TRUE(camera.Accept());
    std::string burst;
    for (int k = 0; k < 30; ++k) burst += "B" + std::to_string(k) + ",1,2,3\r";
    camera.Send(burst);
    ASSERT_TRUE(WaitFor([&] { return Lists().size() >= 2; }, 5000ms));
    auto released = std::async(std::launch::async, [&] { busy.ReleaseCameraResource(); });
    ASSERT_EQ(released.wait_for(20s), std::future_status::ready);
  }
  const std::size_t after = Lists().size();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Lists().size(), after) << "a callback ran after the link was destroyed";
}

}  // namespace
