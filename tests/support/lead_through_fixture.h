#pragma once

// "DragReplayTimeBased" under a temporary root with fake peers, wired as the controller and
// the motion task wire it, stepped by the test; the drives follow every set-point exactly.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/ConnPolicy.hpp>
#include <rtt/extras/SlaveActivity.hpp>

#include "channel/lead_through/drag_replay_time_based.h"
#include "support/fake_alarm_peers.h"
#include "support/lead_through_files.h"
#include "support/motion_chain.h"
#include "support/teach_supervision_peers.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

class LeadThroughTest : public TempRootTest {
 protected:
  using L = DragReplayTimeBased;

  void SetUp() override {
    MakeReplayFolder();
    alarm_world.client_valid = true;
    alarm_world.levels = {{"10384", ALARM_LEVEL_ERROR}, {"10385", ALARM_LEVEL_ERROR}};
    alarms.reset(new AlarmManager(std::unique_ptr<AlarmPeers>(new FakeAlarmPeers(&alarm_world))));
    world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
    actual = home;
  }
  void TearDown() override {
    component.reset();
    alarms.reset();
  }

  // The component, constructed now (it lists the projects it finds), wired and configured.
  // `Component`: the component's class (a test's own seam).
  template <class Component = L>
  Component& Make(double period = 0.003) {
    Component* made = new Component("DragReplayTimeBased", &robot->group, robot->coord.get(), period, 0, alarms.get());
    component.reset(made);
    component->setActivity(new RTT::extras::SlaveActivity(period));
    world.Add(*component);
    world.hardware.jnt_actual_pos.connectTo(component->getPort("jnt_pos_in"));
    world.hardware.jnt_actual_vel.connectTo(component->getPort("jnt_vel_in"));
    component->getPort("traj_cmd")->connectTo(&world.lookahead.traj_cmd, RTT::ConnPolicy::buffer(20));
    component->getPort("jnt_pos_cmd")->connectTo(&world.hardware.jnt_pos_cmd, RTT::ConnPolicy::buffer(50));
    EXPECT_TRUE(component->configure());
    return *made;
  }

  // One cycle: the measured joints out, one step and what it handed its reporter done, the
  // set-point (if any) reached at once. True when a set-point came.
  bool Cycle() {
    world.hardware.jnt_actual_pos.write(actual);
    world.hardware.jnt_actual_vel.write(std::vector<double>(actual.size(), 0.0));
    component->update();
    EXPECT_TRUE(component->WaitCycleReports());
    const std::vector<JntPosCmd> points = world.hardware.Take();
    EXPECT_LE(points.size(), 1u) << "one set-point per cycle";
    if (points.empty()) return false;
    const std::vector<double>& values = points.back().first;
    EXPECT_EQ(values.size(), 2 * actual.size()) << "positions, then zero feed-forward torques";
    for (size_t i = actual.size(); i < values.size(); ++i) EXPECT_EQ(values[i], 0.0);
    EXPECT_TRUE(points.back().second.empty());
    last_set_point.assign(values.begin(), values.begin() + static_cast<long>(actual.size()));
    actual = last_set_point;
    return true;
  }
  void Cycles(int n) {
    for (int k = 0; k < n; ++k) Cycle();
  }

  LeadThroughProjPara ProjectPara(const std::string& name, int minutes = 1, const std::string& record_signal = "",
                                  const std::string& source = "", const std::string& output = "") {
    LeadThroughProjPara p;
    std::memset(&p, 0, sizeof(p));
    p.record_minutes = minutes;
    lead_through::SetField(p.proj_name, name);
    lead_through::SetField(p.record_signal, record_signal);
    lead_through::SetField(p.do_source, source);
    lead_through::SetField(p.do_name, output);
    p.vel_check_threshold = 0.05;
    return p;
  }

  // One recorded segment led by hand from `from` to `to` (torque mode, motors on): still,
  // a smooth move, still again; the segment ends by the operation. Its result.
  int RecordSegment(const std::vector<double>& from, const std::vector<double>& to) {
    world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
    world.robot.robot_state = 2;
    actual = from;
    EXPECT_EQ(component->ControlRecordState(true), 0);
    Cycles(20);
    const int steps = 200;
    for (int k = 1; k <= steps; ++k) {
      const double x = static_cast<double>(k) / steps;
      const double w = x * x * (3.0 - 2.0 * x);
      for (size_t j = 0; j < actual.size(); ++j) actual[j] = from[j] + (to[j] - from[j]) * w;
      Cycle();
    }
    Cycles(150);
    return component->ControlRecordState(false);
  }

  // Notifications sent since the last call.
  std::vector<SentNotification> Sent() {
    std::vector<SentNotification> all = alarm_world.Sent();
    std::vector<SentNotification> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }

  std::unique_ptr<ChainRobot> robot = MakeDefaultSixAxisRobot();
  peers::World world{0.003};
  FakeAlarmWorld alarm_world;
  std::unique_ptr<AlarmManager> alarms;
  std::unique_ptr<L> component;
  const std::vector<double> home{0.0, 0.3, -0.4, 0.0, 0.5, 0.0};
  std::vector<double> actual;
  std::vector<double> last_set_point;
  size_t seen = 0;
};

}  // namespace test
}  // namespace varnos
