#pragma once

// "DragDemoRecur" against fake peers on the default six-axis arm, stepped by the test: the
// arm is measured where the test says, and hand guiding is torque control with the motors on.

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/drag_teach/drag_demo_recur.h"
#include "support/motion_chain.h"
#include "support/teach_supervision_peers.h"

namespace varnos {
namespace test {

class DragDemoTest : public ::testing::Test {
 protected:
  using D = DragDemoRecur;
  static constexpr double kPeriod = 0.004;

  void SetUp() override {
    peers::SettableUnit* unit = peers::UnitZero();
    unit->model = robot->model.get();
    unit->group = &robot->group;
    unit->coord = robot->coord.get();
    demo.reset(new D("DragDemoRecur", kPeriod));
    demo->setActivity(new RTT::extras::SlaveActivity(kPeriod));  // stepped by the test
    world.Add(*demo);
    world.controller.mechType = 1;
    ASSERT_TRUE(demo->configure());
  }
  void TearDown() override { demo.reset(); }

  // The measured joints of the next cycle.
  void Measure(const std::vector<double>& q) {
    world.hardware.jnt_actual_pos.write(q);
    world.hardware.jnt_actual_vel.write(std::vector<double>(q.size(), 0.0));
  }
  // One cycle with the arm measured at `q`.
  void Cycle(const std::vector<double>& q) {
    Measure(q);
    demo->update();
  }
  void StartHandGuiding() {
    world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
    world.robot.robot_state = 2;
  }
  // The measured joints of sample `k` of a recording in which every sample is a recorded
  // point: two poses a resolution step apart, in turn.
  static const std::vector<double>& EveryPointPose(unsigned k) {
    static const std::vector<double> a{0.0, 0.2, -0.3, 0.0, 0.4, 0.0}, b{0.07, 0.2, -0.3, 0.0, 0.4, 0.0};
    return k % 2 ? b : a;
  }
  // Records `points` (each a recorded point: far enough apart) by hand guiding.
  void Record(const std::vector<std::vector<double>>& points) {
    StartHandGuiding();
    demo->StartSamplingRecord();
    for (const auto& p : points) Cycle(p);
    world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;  // hand guiding ends
    Cycle(points.back());
  }

  std::unique_ptr<ChainRobot> robot = MakeDefaultSixAxisRobot();
  peers::World world{kPeriod};
  std::unique_ptr<D> demo;
};

}  // namespace test
}  // namespace varnos
