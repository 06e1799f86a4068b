// Finding components through peers and binding their operations and attributes by name.

#include <string>

#include <gtest/gtest.h>

#include <rtt/TaskContext.hpp>

#include "channel/peer_binding.h"
#include "support/log_capture.h"
#include "util/helper/peer_binding.h"

namespace {

using util::helper::OwnOrPeerOf;
using util::helper::PeerAt;

struct Doubler {
  int Twice(int x) { return 2 * x; }
};

// self -> {MotionTask -> {TaskManager}, RobotController -> {arm}}; self also knows its
// own "TaskManager" only in the test that adds it.
struct Peers : ::testing::Test {
  Peers() {
    self.addPeer(&motion);
    self.addPeer(&controller);
    motion.addPeer(&tasks);
    controller.addPeer(&arm);
    tasks.addOperation("Twice", &Doubler::Twice, &doubler);
    tasks.addAttribute("control_mode", control_mode);
  }
  RTT::TaskContext self{"self"}, motion{"MotionTask"}, controller{"RobotController"}, tasks{"TaskManager"},
      arm{"arm"}, other{"other"};
  Doubler doubler;
  int control_mode = 4;
};

TEST_F(Peers, PathsAreWalkedPeerByPeerAndEndAtTheFirstMissingOne) {
  EXPECT_EQ(PeerAt(&self), &self);
  EXPECT_EQ(PeerAt(&self, "MotionTask"), &motion);
  EXPECT_EQ(PeerAt(&self, "MotionTask", "TaskManager"), &tasks);
  EXPECT_EQ(PeerAt(&self, std::string("RobotController"), std::string("arm")), &arm);
  EXPECT_EQ(PeerAt(&self, "TaskManager"), nullptr) << "not a peer of self itself";
  EXPECT_EQ(PeerAt(&self, "Nobody", "TaskManager"), nullptr);
  EXPECT_EQ(PeerAt(nullptr, "MotionTask"), nullptr);

  EXPECT_EQ(OwnOrPeerOf(&self, "TaskManager", "MotionTask"), &tasks);
  EXPECT_EQ(util::helper::OwnOrControllerPeer(&self, "arm"), &arm);
  EXPECT_EQ(OwnOrPeerOf(&self, "arm", "MotionTask"), nullptr);
  other.addPeer(&tasks);
  ASSERT_TRUE(self.addPeer(&other, "TaskManager"));
  EXPECT_EQ(OwnOrPeerOf(&self, "TaskManager", "MotionTask"), &other) << "the own peer comes first";
}

// A handle whose binding fails is left unbound, not bound to what it reached before, and
// the failure is logged under the component's name.
TEST_F(Peers, AFailedBindingLeavesTheHandleUnbound) {
  RTT::OperationCaller<int(int)> twice;
  RTT::Attribute<int> mode;
  ASSERT_TRUE(channel::BindOperation("Comp", PeerAt(&self, "MotionTask", "TaskManager"), "Twice", twice, "no twice"));
  ASSERT_TRUE(channel::BindAttribute("Comp", &tasks, "control_mode", mode, "no mode"));
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(mode.get(), 4);

  varnos::test::LogCapture log;
  EXPECT_FALSE(channel::BindOperation("Comp", &other, "Twice", twice, "no twice"));
  EXPECT_FALSE(channel::BindAttribute("Comp", nullptr, "control_mode", mode, "no mode"));
  EXPECT_FALSE(twice.ready());
  EXPECT_FALSE(mode.ready());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "[Comp] no twice"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "[Comp] no mode"), 1);
}

}  // namespace
