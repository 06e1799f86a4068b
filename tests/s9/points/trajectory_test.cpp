/*
 * Tests what the trajectory base class supplies by itself, through a subclass that implements only
 * the required methods. The checks cover default answers, creation times that tell trajectories
 * apart, and shared ownership between a trajectory, its segment and its queued points.
 */
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "planning/path_segment.h"
#include "planning/trajectory_new.h"
#include "support/build_variant.h"

namespace Planning {
namespace {

// Overrides only what every trajectory must provide.
class MinimalTrajectory : public TrajectoryNew {
 public:
  // The optional flag lets a test see the moment of destruction; it must outlive the object.
  explicit MinimalTrajectory(const TrajectoryDescription& d, bool* destroyed = nullptr)
      : TrajectoryNew(d), m_destroyed(destroyed) {}
  ~MinimalTrajectory() override {
    if (m_destroyed) *m_destroyed = true;
  }
  int SamplePathPoint(PathSamplerNew*, double, const MgPathPoint&, bool, MgPathPoint&) override {
    return 0;
  }
  // Renewing the creation time here is what makes the restarted trajectory in TimeStampsDiffer
  // newer than before.
  void Restart(RestartType, ExpectedSpeed&) override { RenewCreateTime(); }
  void Reset(const RestartType&, const ExpectedSpeed&) override {}
  // Declaring this form hides the base's other GetJointAngle overloads, so the using declaration
  // brings them back for the external-axis call.
  bool GetJointAngle(double, const std::vector<KDL::JntArray>&,
                     std::vector<KDL::JntArray>&) override {
    return false;
  }
  using TrajectoryNew::GetJointAngle;
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>&,
                           std::vector<KDL::JntArray>&) override {
    return false;
  }

 private:
  bool* m_destroyed;
};

TEST(TrajectoryNew, BaseBehaviour) {
  TrajectoryDescription d;
  d.line_number = 12;
  // A nonzero zone distance is what sets m_has_zone; the default description leaves it false.
  d.zone.distance = 0.01;
  MinimalTrajectory t(d);
  EXPECT_EQ(t.GetPath(), nullptr);
  EXPECT_EQ(t.GetJntPath(), nullptr);
  EXPECT_EQ(t.GetTrackPath(), nullptr);
  EXPECT_FALSE(t.IsConveyerTrackEnable());
  EXPECT_EQ(t.GetLineNum(), 12);
  EXPECT_TRUE(t.m_forward);
  EXPECT_TRUE(t.m_has_zone);
  EXPECT_FALSE(t.m_jnt_space);
  EXPECT_EQ(t.m_stop_s, 0.0);
  ExpectedSpeed speed{1, 2, 3};
  t.Reverse(speed);
  t.Reverse(0.5);
  t.SetExpectedVel(speed);
  EXPECT_TRUE(t.m_forward);
  // The external-axis form: a no-op of the four-axis base; the six-axis build has no
  // external axis and answers with the joint form (false here) and the default angle.
  std::vector<KDL::JntArray> seed(1, KDL::JntArray(2)), out(1, KDL::JntArray(2));
  out[0](0) = 7;
  double ext = 3;
  // The four-axis value comes first, then the six-axis one. In both builds the marker 7 in out
  // must survive.
  EXPECT_PER_BUILD(t.GetJointAngle(0.1, seed, out, 1.0, ext), true, false);
  EXPECT_EQ(out[0](0), 7);
  EXPECT_PER_BUILD(ext, 3.0, 1.0);
}

TEST(TrajectoryNew, DescriptionDefaults) {
  TrajectoryDescription d;
  EXPECT_TRUE(d.rob_hold);
  EXPECT_EQ(d.line_number, -1);
  EXPECT_EQ(d.expected_speed.tcp_speed, 0.25);
  EXPECT_EQ(d.traj_type, 1);
  EXPECT_TRUE(KDL::Equal(d.tool_frame, KDL::Frame::Identity()));
  MinimalTrajectory t(d);
  EXPECT_FALSE(t.m_has_zone);
}

TEST(TrajectoryNew, TimeStampsDiffer) {
  TrajectoryDescription d;
  MinimalTrajectory a(d), b(d);
  // Built back to back, the two must still get different times.
  EXPECT_NE(a.m_create_time, b.m_create_time);
  const auto before = a.m_create_time;
  ExpectedSpeed speed;
  a.Restart(RESTART_FORWARD, speed);
  EXPECT_GT(a.m_create_time, before);
}

TEST(TrajectoryNew, QueuedPointKeepsTheTrajectoryAlive) {
  bool destroyed = false;
  auto traj = boost::make_shared<MinimalTrajectory>(TrajectoryDescription(), &destroyed);
  // Set before the segment is built, because the segment takes the flag from its trajectory on
  // construction.
  traj->m_zero_length = true;
  {
    PathSegmentNew seg(traj);
    EXPECT_TRUE(seg.m_zero_length);
    // Held by pointer so that the point can be destroyed before the scope ends.
    auto point = std::make_unique<MgPathPoint>(std::vector<unsigned int>{2});
    point->traj_ptr = traj;
    // Three owners exist: this pointer, the segment and the point. They are released in turn, and
    // only the last release, the point's, may destroy the trajectory.
    traj.reset();
    EXPECT_FALSE(destroyed);
    seg.m_trajectory.reset();
    EXPECT_FALSE(destroyed);
    point.reset();
    EXPECT_TRUE(destroyed);
  }
}

}  // namespace
}  // namespace Planning
