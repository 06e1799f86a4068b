// The ROS state publisher on fed ports, stepped by hand, messages built but not sent:
// which topics a cycle makes (planner state, first samples, four-axis arms), the derived
// joint values, the end point, and the copies from each record.
#include <climits>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <kdl/chainfksolverpos_recursive.hpp>

#include "support/diagnose_rig.h"

namespace {

using Diagnose::ProcessStatePublisher;
using varnos::test::DiagnoseRig;
typedef ProcessStatePublisher P;

constexpr unsigned Bit(P::Topic t) { return 1u << t; }
constexpr unsigned kAllTopics = (1u << P::kTopicCount) - 1;
constexpr unsigned kLatestTopics = Bit(P::kCollision) | Bit(P::kForceControl);
constexpr unsigned kJointTopics = Bit(P::kJntPosControlInfo) | Bit(P::kEndpointState);

TEST(StatePublisher, PlannerStateTenSilencesTheSixMotionTopics) {
  struct Case {
    int type;
    unsigned always;  // published whatever the planner state
  };
  for (const Case& c : {Case{1, kLatestTopics}, Case{9, Bit(P::kCollision)}}) {
    SCOPED_TRACE(c.type);
    DiagnoseRig rig(c.type);
    ASSERT_TRUE(rig.Configure());
    rig.WriteAll();
    rig.planner.state = 2;
    EXPECT_EQ(P::kMotionTopics | c.always, rig.StepState());
    rig.planner.state = 10;
    rig.WriteAll();
    EXPECT_EQ(c.always, rig.StepState());
    EXPECT_EQ(c.always, rig.StepState());
    // The state held back is the attribute's, which a peer may change. The joint record
    // written while silenced was let go: the next one is published.
    RTT::Attribute<int> not_monitored;
    not_monitored = rig.state->getAttribute("not_monitored_state");
    not_monitored.set(2);
    EXPECT_EQ((P::kMotionTopics & ~kJointTopics) | c.always, rig.StepState());
    rig.WriteAll();
    EXPECT_EQ(P::kMotionTopics | c.always, rig.StepState());
    rig.planner.state = 2;
    EXPECT_EQ(c.always, rig.StepState());
  }
}

TEST(StatePublisher, ATopicWaitsForItsFirstSampleAndThenRepeatsTheLatest) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  EXPECT_EQ(kLatestTopics, rig.StepState());
  Planning::OtgcPlanState plan;
  plan.des_vel = 0.5;
  rig.planner.otgc_state.write(plan);
  for (int cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(kLatestTopics | Bit(P::kOtgcStates), rig.StepState());
    EXPECT_EQ(0.5, rig.state->PlanStateMessage().des_vel);
  }
  // Joint control data makes both its own topic and the end point's.
  rig.WriteJointControl(JntPosControlInfo());
  EXPECT_EQ(kLatestTopics | Bit(P::kOtgcStates) | kJointTopics, rig.StepState());
}

// The hardware writes its joint control record once a cycle: each record is published once,
// in order, however the publisher's cycles fall against the hardware's; a cycle in which
// none came sends none again (unless none comes for a while).
TEST(StatePublisher, EveryJointRecordIsPublishedOnceInTheOrderItCame) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  EXPECT_EQ(kLatestTopics, rig.StepState());
  std::vector<double> taken;
  int written = 0;
  for (int round = 0; round < 3; ++round) {
    const int records = round == 1 ? 3 : 1;  // two cycles of the hardware between two of the publisher
    for (int k = 0; k < records; ++k) {
      JntPosControlInfo info;
      info.Resize(static_cast<std::size_t>(rig.state->TotalAxisCount()));
      info.jnt_pos_measured[0] = 0.1 * ++written;
      rig.WriteJointControl(info);
    }
    EXPECT_EQ(kLatestTopics | kJointTopics, rig.StepState());
    taken.push_back(rig.state->JntPosMessage().jnt_pos_measured[0]);
    EXPECT_EQ(kLatestTopics, rig.StepState());
  }
  EXPECT_DOUBLE_EQ(0.1, taken[0]);
  EXPECT_DOUBLE_EQ(0.4, taken[1]);  // the last of the three, after the two before it
  EXPECT_DOUBLE_EQ(0.5, taken[2]);
  // The hardware cycle stands: once it has written none for a while, the last record is sent
  // again every cycle, so that a subscriber still finds it.
  for (int cycle = 2; cycle < P::kJointQuietCycles; ++cycle) EXPECT_EQ(kLatestTopics, rig.StepState()) << cycle;
  for (int cycle = 0; cycle < 3; ++cycle) EXPECT_EQ(kLatestTopics | kJointTopics, rig.StepState());
  EXPECT_DOUBLE_EQ(0.5, rig.state->JntPosMessage().jnt_pos_measured[0]);
}

TEST(StatePublisher, DerivedJointValuesFollowTheDriveData) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  const Model::JointModel& joint = rig.group->GetMechUnitModel(0)->GetMechUnitJoints()[0];
  const Model::JointEffort& e = joint.effort;
  ASSERT_GT(e.out_rated_speed, 0.0);
  ASSERT_EQ(100.0, e.ratio);
  struct Case {
    double velocity;  // rad/s
    int32_t torque;   // thousandths of rated
    double continuous;
    int32_t rpm;
  };
  const double fast = e.out_rated_speed + 1.0;
  const Case cases[] = {
      {1.0, 500, e.out_stall_torque - 1.0 * e.cont_slope_low, 954},  // trunc(100 * 60 / 2 pi)
      {-1.0, -500, e.out_stall_torque + 1.0 * e.cont_slope_low, -954},
      {fast, 1000, e.out_rated_torque - 1.0 * e.cont_slope_high, static_cast<int32_t>(fast * 6000 / (2 * M_PI))},
      {0.0, 0, e.out_stall_torque, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.velocity);
    JntPosControlInfo info;
    info.Resize(6);
    info.jnt_vel_measured[0] = c.velocity;
    info.servo_trq_measured[0] = c.torque;
    rig.WriteJointControl(info);
    rig.StepState();
    const robot_types::JntPosControlInfo& m = rig.state->JntPosMessage();
    const double torque = c.torque / 1000.0 * e.out_rated_torque;
    EXPECT_DOUBLE_EQ(c.continuous, ProcessStatePublisher::ContinuousTorque(joint, c.velocity));
    EXPECT_DOUBLE_EQ(torque / c.continuous, m.jnt_overload_factor[0]);
    EXPECT_DOUBLE_EQ(torque * c.velocity, m.jnt_pwr_measured[0]);
    EXPECT_EQ(c.rpm, m.servo_vel_measured[0]);
  }
  // Motor speeds beyond the 32-bit range saturate instead of wrapping.
  EXPECT_EQ(INT32_MAX, ProcessStatePublisher::MotorRpm(1e12, 100.0));
  EXPECT_EQ(INT32_MIN, ProcessStatePublisher::MotorRpm(-1e12, 100.0));
  EXPECT_EQ(0, ProcessStatePublisher::MotorRpm(NAN, 100.0));
}

TEST(StatePublisher, AJointWithoutDriveDataHasNoOverloadFactor) {
  DiagnoseRig rig(1);
  rig.group->GetMechUnitModel(0)->GetMechUnitJoints()[0].effort = Model::JointEffort();
  ASSERT_TRUE(rig.Configure());
  JntPosControlInfo info;
  info.Resize(6);
  info.jnt_vel_measured = {0.5, 0.5, 0, 0, 0, 0};
  info.servo_trq_measured = {300, 300, 0, 0, 0, 0};
  rig.WriteJointControl(info);
  rig.StepState();
  const robot_types::JntPosControlInfo& m = rig.state->JntPosMessage();
  EXPECT_EQ(0.0, m.jnt_overload_factor[0]);  // no continuous limit: 0, not NaN
  EXPECT_EQ(0.0, m.jnt_pwr_measured[0]);
  EXPECT_GT(m.jnt_overload_factor[1], 0.0);  // the driven joint beside it
}

TEST(StatePublisher, JointDataAreCopiedUpToTheShortestArrayAndAnEmptyRecordKeepsTheLast) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  JntPosControlInfo info;
  info.Resize(6);
  for (int i = 0; i < 6; ++i) {
    info.jnt_pos_cmd[i] = 0.1 * i;
    info.jnt_pos_measured[i] = 0.1 * i + 0.01;
    info.jnt_following_err[i] = -0.001 * i;
    info.servo_pos_cmd[i] = 1000 * i;
    info.servo_trq_feedforward[i] = 7 * i;
  }
  info.servo_pos_measured.resize(3);  // a short array stops its own copy only
  rig.WriteJointControl(info);
  rig.StepState();
  const robot_types::JntPosControlInfo first = rig.state->JntPosMessage();
  ASSERT_EQ(6u, first.jnt_pos_cmd.size());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(info.jnt_pos_cmd[i], first.jnt_pos_cmd[i]);
    EXPECT_EQ(info.jnt_pos_measured[i], first.jnt_pos_measured[i]);
    EXPECT_EQ(info.jnt_following_err[i], first.jnt_following_err[i]);
    EXPECT_EQ(info.servo_pos_cmd[i], first.servo_pos_cmd[i]);
    EXPECT_EQ(info.servo_trq_feedforward[i], first.servo_trq_feedforward[i]);
    EXPECT_EQ(i < 3 ? info.servo_pos_measured[i] : 0, first.servo_pos_measured[i]);
  }
  EXPECT_NE(ros::Time(), first.header.stamp);

  JntPosControlInfo empty;
  empty.Resize(0);
  rig.WriteJointControl(empty);
  EXPECT_TRUE(rig.StepState() & Bit(P::kJntPosControlInfo));
  EXPECT_EQ(first, rig.state->JntPosMessage());

  // A longer record fills the message's own length only.
  JntPosControlInfo longer;
  longer.Resize(9);
  longer.jnt_pos_cmd.assign(9, 2.0);
  rig.WriteJointControl(longer);
  rig.StepState();
  EXPECT_EQ(std::vector<double>(6, 2.0), rig.state->JntPosMessage().jnt_pos_cmd);
}

TEST(StatePublisher, TheEndPointFollowsTheArmsKinematics) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  const KDL::Chain& chain = rig.group->GetMechUnitModel(0)->m_chain;
  const double q[6] = {0.3, -0.4, 0.5, 0.2, -0.6, 0.1};
  JntPosControlInfo info;
  info.Resize(6);
  for (int i = 0; i < 6; ++i) info.jnt_pos_measured[i] = q[i];
  info.jnt_following_err[0] = 0.001;  // a small error about the first (vertical) axis
  rig.WriteJointControl(info);
  rig.StepState();
  const robot_types::EndpointState& e = rig.state->EndpointMessage();

  KDL::JntArray joints(6);
  for (int i = 0; i < 6; ++i) joints(i) = q[i];
  KDL::Frame expected;
  KDL::ChainFkSolverPos_recursive(chain).JntToCart(joints, expected);
  EXPECT_NEAR(expected.p.x(), e.pose.position.x, 1e-12);
  EXPECT_NEAR(expected.p.y(), e.pose.position.y, 1e-12);
  EXPECT_NEAR(expected.p.z(), e.pose.position.z, 1e-12);
  double x, y, z, w;
  expected.M.GetQuaternion(x, y, z, w);
  const double sign = (x * e.pose.orientation.x + y * e.pose.orientation.y + z * e.pose.orientation.z +
                       w * e.pose.orientation.w) < 0 ? -1.0 : 1.0;
  EXPECT_NEAR(x, sign * e.pose.orientation.x, 1e-12);
  EXPECT_NEAR(w, sign * e.pose.orientation.w, 1e-12);
  EXPECT_EQ(0.0, e.vel_norm);  // standing still
  EXPECT_EQ(0.0, e.rot_norm);
  // The following error as a motion: about z by 0.001 rad, in degrees, and the point's
  // sideways displacement in millimetres.
  EXPECT_NEAR(0.001 * 57.29577951308232, e.cart_following_err.angular.z, 1e-12);
  const double radius = std::hypot(expected.p.x(), expected.p.y());
  EXPECT_NEAR(radius * 1.0, std::hypot(e.cart_following_err.linear.x, e.cart_following_err.linear.y), 1e-9);
  EXPECT_EQ(geometry_msgs::Twist(), e.acc);
  EXPECT_EQ(geometry_msgs::Twist(), e.wrench);

  // Moving: the norms are those of the velocity twist.
  info.jnt_vel_measured[1] = 0.5;
  rig.WriteJointControl(info);
  rig.StepState();
  const robot_types::EndpointState& moving = rig.state->EndpointMessage();
  EXPECT_GT(moving.vel_norm, 0.0);
  EXPECT_NEAR(std::sqrt(moving.vel.linear.x * moving.vel.linear.x + moving.vel.linear.y * moving.vel.linear.y +
                        moving.vel.linear.z * moving.vel.linear.z),
              moving.vel_norm, 1e-12);
  EXPECT_NEAR(0.5, moving.rot_norm, 1e-12);
}

TEST(StatePublisher, PlannerRecordsMapOntoTheirMessages) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  Planning::OtgcPlanState plan;
  plan.last_state = {1.0, 2.0, 3.0, 4.0, true};
  plan.planned_state = {5.0, 6.0, 7.0, 8.0, true};
  plan.path_constraints.sdmax = 1.5;
  plan.path_constraints.sdmin = -1.5;
  plan.path_constraints.sddmax = 2.5;
  plan.path_constraints.sddmin = -2.5;
  plan.path_constraints.sdmax_by_qd = 11;
  plan.path_constraints.sdmax_by_qdd = 12;
  plan.path_constraints.sdmax_by_jerk = 13;
  plan.path_constraints.sdmax_by_torque = 14;
  plan.path_constraints.sdmax_by_tcp = 15;
  plan.path_constraints.jerk_max = 99;  // not the cycle's bound
  plan.max_jerk = 40;
  plan.decel_pp_num = 2.9;
  plan.decel_period_num = -2.9;
  plan.left_pp_num = 1e12;
  plan.status = 3;
  plan.decel_res = -1;
  plan.acc_state = 2;
  plan.just_move_over_a_traj = 1;
  rig.planner.otgc_state.write(plan);
  Planning::otgc::OtgcInternalInfo internal;
  internal.time_track_info = {1, 2, 3, 4, 5, 6, 7};
  internal.acc_up_info.called = true;  // not carried
  rig.planner.otgc_internal_info.write(internal);
  rig.StepState();

  const robot_types::OtgcPlanState& m = rig.state->PlanStateMessage();
  EXPECT_EQ(1.0, m.last_state.s);
  EXPECT_EQ(4.0, m.last_state.jerk);
  EXPECT_FALSE(m.last_state.over_traj);
  EXPECT_EQ(7.0, m.planned_state.sdd);
  EXPECT_FALSE(m.planned_state.over_traj);
  const robot_types::PathConstraints& c = m.path_constraints;
  EXPECT_EQ((std::vector<double>{0, 1.5, 2.5, 40, -1.5, -2.5, -40, 0, 0, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0}),
            (std::vector<double>{c.s, c.max_vel, c.max_acc, c.max_jerk, c.min_vel, c.min_acc, c.min_jerk,
                                 c.max_djerk, c.min_djerk, c.max_vel_qd, c.max_vel_qdd, c.max_vel_jerk,
                                 c.max_vel_trq, c.max_vel_tcp, c.min_acc_zero_vel, c.min_acc_max_vel,
                                 c.min_acc_from_jerk, c.max_jerk_zero_vel, c.min_jerk_zero_vel}));
  EXPECT_EQ(2, m.decel_pp_num);
  EXPECT_EQ(-2, m.decel_period_num);
  EXPECT_EQ(INT32_MAX, m.left_pp_num);
  EXPECT_EQ((std::vector<int>{3, -1, 2, 1}), (std::vector<int>{m.status, m.decel_res, m.acc_state,
                                                               m.just_move_over_a_traj}));

  const robot_types::OtgcInternal& i = rig.state->InternalMessage();
  const robot_types::OtgcTimeTrackingInfo& t = i.time_track_info;
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7}),
            (std::vector<double>{t.desred_time, t.vel_compensatd, t.time_feedback, t.vel_original, t.time_error,
                                 t.integral, t.position_error}));
  EXPECT_EQ(robot_types::AccUpInfo(), i.acc_up_info);
}

TEST(StatePublisher, PathPointsAndSetPointsFillTheArmsEntries) {
  DiagnoseRig rig(1, /*track=*/true);
  ASSERT_TRUE(rig.Configure());
  ASSERT_EQ(6, rig.state->InnerAxisCount());
  ASSERT_EQ(7, rig.state->TotalAxisCount());
  // The track is unit 0 of the group, the arm unit 1.
  Planning::MgPathPoint point({1, 6});
  point.s = 0.25;
  for (unsigned j = 0; j < 6; ++j) {
    point.mu_points[1].jnt_angle(j) = j + 0.5;
    point.mu_points[1].qds(j) = 10 + j;
    point.mu_points[1].fos(j) = 20 + j;
  }
  point.mu_points[0].jnt_angle(0) = -9;
  rig.planner.current_path_point.write(point);
  Control::SetPointInfo sp(7);
  for (unsigned j = 0; j < 7; ++j) {
    sp.jnt_pos(j) = j;
    sp.jnt_jerk(j) = -1.0 * j;
    sp.jnt_power_rate(j) = 100 + j;
  }
  rig.planner.current_setpoint_info.write(sp);
  rig.StepState();

  const robot_types::PathMappings& p = rig.state->PathMessage();
  EXPECT_EQ(0.25, p.s);
  EXPECT_EQ((std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}), p.qs);
  EXPECT_EQ((std::vector<double>{10, 11, 12, 13, 14, 15}), p.qds);
  EXPECT_EQ((std::vector<double>{20, 21, 22, 23, 24, 25}), p.fos);
  const robot_types::SetPointInfo& s = rig.state->SetPointMessage();
  EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4, 5, 6}), s.qt);
  EXPECT_EQ((std::vector<double>{0, -1, -2, -3, -4, -5, -6}), s.qdddt);
  EXPECT_EQ((std::vector<double>{100, 101, 102, 103, 104, 105, 106}), s.pwr_der);

  // A point without the arm's unit leaves the mappings as they were.
  rig.planner.current_path_point.write(Planning::MgPathPoint({1}));
  rig.StepState();
  EXPECT_EQ(p, rig.state->PathMessage());
}

TEST(StatePublisher, CollisionAndForceDataAreTakenOnlyWhenNew) {
  DiagnoseRig rig(1);
  ASSERT_TRUE(rig.Configure());
  Control::CollisionTestData data;
  data.measured_trq = {1, 2, 3, 4, 5, 6, 7, 8};  // longer than the arm
  data.predicted_trq = {1.5};
  data.err_lower = {-1, -2, -3, -4, -5, -6};
  data.collision_flags = {false, true, false, false, false, true};
  rig.planner.collision.write(data);
  Control::TestData fc{};
  fc.fc_enable = 1;
  fc.mode = 2;
  fc.fctime = 0.75;
  fc.fcframe = 3;
  for (int i = 0; i < 12; ++i) fc.refmoveframe[i] = i;
  for (int i = 0; i < 6; ++i) {
    fc.ft_raw[i] = 10 + i;
    fc.jnt_pos_cmd[i] = -i;
    fc.supvstatus[i] = 100 + i;
  }
  rig.force_control.fc_test_data.write(fc);
  rig.StepState();

  const robot_types::CollisionDetection& c = rig.state->CollisionMessage();
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6}), c.actual_trq);
  EXPECT_EQ((std::vector<double>{1.5, 0, 0, 0, 0, 0}), c.prediction_trq);
  EXPECT_EQ((std::vector<double>{-1, -2, -3, -4, -5, -6}), c.trq_err_range_l);
  EXPECT_EQ((std::vector<int>{0, 10, 0, 0, 0, 10}), c.collision_flag);
  const robot_types::fc& f = rig.state->ForceControlMessage();
  EXPECT_EQ(1, f.fc_enable);
  EXPECT_EQ(2, f.mode);
  EXPECT_EQ(0.75, f.fctime);
  EXPECT_EQ(3, f.fcframe);
  EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), f.refmoveframe);
  EXPECT_EQ((std::vector<double>{10, 11, 12, 13, 14, 15}), f.ft_raw);
  EXPECT_EQ((std::vector<double>{0, -1, -2, -3, -4, -5}), f.jnt_pos_cmd);
  EXPECT_EQ((std::vector<int>{100, 101, 102, 103, 104, 105}), f.supvstatus);
  EXPECT_EQ(std::vector<int>(6, 0), f.condstatus);

  // Without a new sample both go out again with their content and a new stamp.
  const robot_types::CollisionDetection before = c;
  EXPECT_EQ(kLatestTopics, rig.StepState() & kLatestTopics);
  EXPECT_EQ(before.actual_trq, rig.state->CollisionMessage().actual_trq);
  EXPECT_GE(rig.state->CollisionMessage().header.stamp, before.header.stamp);
}

}  // namespace
