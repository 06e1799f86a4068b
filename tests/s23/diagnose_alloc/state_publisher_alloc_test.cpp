// The ROS state publisher's real-time cycle allocates nothing while a subscriber takes its
// messages: publishing serialises them (and takes roscpp's locks), so the cycle only copies
// them into rings sized at configuration, and the messages still arrive afterwards, every
// one and in order. A test program of its own: it replaces the global allocation functions
// to count its thread's allocations.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ros/callback_queue.h>
#include <ros/node_handle.h>
#include <ros/subscribe_options.h>

#include "support/alloc_counter.h"
#include "support/diagnose_rig.h"
#include "support/ros_master.h"

namespace {

using varnos::test::Allocations;
using varnos::test::DiagnoseRig;

constexpr auto kGuard = std::chrono::seconds(20);  // only a failing test waits this long

// Joint records whose first commanded position is `from`, `from` + 1, ...
void WriteJointRecords(DiagnoseRig& rig, int from, int count) {
  for (int k = 0; k < count; ++k) {
    JntPosControlInfo info;
    info.Resize(6);
    info.jnt_pos_cmd[0] = from + k;
    rig.WriteJointControl(info);
  }
}

TEST(StatePublisherAllocations, TheCycleAllocatesNothingAndItsMessagesArriveInOrder) {
  varnos::test::RosMaster master;
  ASSERT_TRUE(master.Ready());
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure(/*stepped=*/true));
  ASSERT_TRUE(rig.diagnose->start());
  ASSERT_TRUE(rig.state->isRunning());
  {
    ros::NodeHandle node;
    ros::CallbackQueue received;
    std::vector<double> taken;  // the first commanded position of each message, as it came
    ros::SubscribeOptions options = ros::SubscribeOptions::create<robot_types::JntPosControlInfo>(
        "/jntpos_control_info", 1000,
        [&taken](const robot_types::JntPosControlInfo::ConstPtr& m) { taken.push_back(m->jnt_pos_cmd[0]); },
        ros::VoidPtr(), &received);
    ros::Subscriber joints = node.subscribe(options);
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (joints.getNumPublishers() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, joints.getNumPublishers());

    // The first cycle sizes the records it reads into.
    rig.WriteAll();
    WriteJointRecords(rig, 1, 3);
    rig.state->getActivity()->execute();
    std::vector<double> sent = {0, 1, 2, 3};  // WriteAll's record first
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      rig.WriteAll();
      WriteJointRecords(rig, 10 * (round + 1), 3);
      EXPECT_EQ(0, Allocations([&] { rig.state->getActivity()->execute(); }));
      sent.insert(sent.end(), {0.0, 10.0 * (round + 1), 10.0 * (round + 1) + 1, 10.0 * (round + 1) + 2});
    }
    while (taken.size() < sent.size() && std::chrono::steady_clock::now() < deadline + kGuard) {
      received.callAvailable(ros::WallDuration(0.01));
    }
    EXPECT_EQ(sent, taken);
    joints.shutdown();
  }
  rig.diagnose->stop();
  rig.diagnose->cleanup();
}

}  // namespace
