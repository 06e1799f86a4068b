// The ROS state publisher's cycle while roscpp's publishing is held. Every publish takes
// roscpp's lock of the advertised topics; a topic taken off while the master does not
// answer keeps that lock until the master answers. The cycle returns meanwhile; the
// messages arrive afterwards, in order, and those beyond what the publisher holds are
// dropped, counted and warned of.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ros/callback_queue.h>
#include <ros/node_handle.h>
#include <ros/subscribe_options.h>

#include "support/diagnose_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/ros_master.h"

namespace {

using Diagnose::ProcessStatePublisher;
using varnos::test::DiagnoseRig;
using varnos::test::StepBesideHeldLog;

constexpr auto kGuard = std::chrono::seconds(20);  // only a failing test waits this long

class HeldPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_master.Ready());
    ASSERT_TRUE(m_rig.Configure(/*stepped=*/true));
    ASSERT_TRUE(m_rig.diagnose->start());
    ASSERT_TRUE(m_rig.state->isRunning());
    m_node.reset(new ros::NodeHandle());
    ros::SubscribeOptions joints = ros::SubscribeOptions::create<robot_types::JntPosControlInfo>(
        "/jntpos_control_info", 2 * ProcessStatePublisher::kJointRecords,
        [this](const robot_types::JntPosControlInfo::ConstPtr& m) { m_taken.push_back(m->jnt_pos_cmd[0]); },
        ros::VoidPtr(), &m_received);
    m_joints = m_node->subscribe(joints);
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (m_joints.getNumPublishers() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, m_joints.getNumPublishers());
  }
  void TearDown() override {
    Release();
    m_joints.shutdown();
    m_probe.shutdown();
    m_node.reset();
    m_rig.diagnose->stop();
    m_rig.diagnose->cleanup();
  }

  // Holds roscpp's lock of the advertised topics until Release: a topic of the test's is
  // taken off while the master is stopped. Held once a publish of the test's waits too.
  void Hold() {
    ros::Publisher taken_off = m_node->advertise<robot_types::fc>("/held_by_test", 1);
    m_probe = m_node->advertise<robot_types::fc>("/held_probe", 1);
    m_master.Pause();
    m_paused = true;
    m_holder = std::thread([taken_off]() mutable { taken_off.shutdown(); });
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
      m_probes.push_back(std::async(std::launch::async, [this] { m_probe.publish(robot_types::fc()); }));
      if (m_probes.back().wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "roscpp's lock was not held";
    }
  }
  void Release() {
    if (m_paused) m_master.Resume();
    m_paused = false;
    if (m_holder.joinable()) m_holder.join();
    for (std::future<void>& probe : m_probes) probe.wait();
    m_probes.clear();
  }
  // Runs the callbacks received until `count` messages have come; false when they do not
  // within the guard.
  bool Receive(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (m_taken.size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      m_received.callAvailable(ros::WallDuration(0.01));
    }
    return true;
  }
  // Joint records whose first commanded position is `from`, `from` + 1, ...
  void WriteJointRecords(int from, int count) {
    for (int k = 0; k < count; ++k) {
      JntPosControlInfo info;
      info.Resize(6);
      info.jnt_pos_cmd[0] = from + k;
      m_rig.WriteJointControl(info);
    }
  }
  void Step() { m_rig.state->getActivity()->execute(); }

  varnos::test::RosMaster m_master;
  DiagnoseRig m_rig{1};
  ros::CallbackQueue m_received;
  std::unique_ptr<ros::NodeHandle> m_node;
  ros::Subscriber m_joints;
  ros::Publisher m_probe;
  bool m_paused = false;
  std::thread m_holder;
  std::vector<std::future<void>> m_probes;
  std::vector<double> m_taken;  // the first commanded position of each message, as it came
};

std::vector<double> Count(int from, int count) {
  std::vector<double> values;
  for (int k = 0; k < count; ++k) values.push_back(from + k);
  return values;
}

TEST_F(HeldPublishTest, TheCycleReturnsWhilePublishingIsHeldAndTheMessagesFollowInOrder) {
  WriteJointRecords(1, 3);
  ASSERT_NO_FATAL_FAILURE(Hold());
  {
    StepBesideHeldLog step([this] { Release(); }, [this] { Step(); });
    EXPECT_TRUE(step.Returned());
  }
  ASSERT_TRUE(Receive(3)) << m_taken.size();
  EXPECT_EQ(Count(1, 3), m_taken);
}

// The ring of a joint topic holds one full buffer of records: a cycle that comes while it is
// still full drops its messages; the publishing thread warns once it goes on.
TEST_F(HeldPublishTest, AFullRingDropsAndCountsAndItsThreadWarns) {
  const int held = ProcessStatePublisher::kJointRecords;
  varnos::test::LogCapture log;
  WriteJointRecords(1, held);
  ASSERT_NO_FATAL_FAILURE(Hold());
  {
    StepBesideHeldLog step([this] { Release(); }, [&] {
      Step();
      WriteJointRecords(held + 1, 3);
      Step();
    });
    EXPECT_TRUE(step.Returned());
  }
  ASSERT_TRUE(Receive(held)) << m_taken.size();
  WriteJointRecords(held + 4, 1);  // the next after the drop comes again
  Step();
  ASSERT_TRUE(Receive(held + 1)) << m_taken.size();
  std::vector<double> expected = Count(1, held);
  expected.push_back(held + 4);
  EXPECT_EQ(expected, m_taken);
  EXPECT_EQ(1, log.Count(google::GLOG_WARNING,
                         "/jntpos_control_info: 3 messages dropped, more than the publisher holds were waiting"));
}

}  // namespace
