// Kinematic chains of each robot type and the axis counts of the configured type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/jntarray.hpp>
#include <string>

#include "channel/controller/robot_controller.h"
#include "support/fake_alarm_peers.h"
#include "support/temp_root.h"

namespace {

constexpr double kEps = 1e-12;

class ChainsTest : public varnos::test::TempRootTest {
 protected:
  ChainsTest() : m_alarms(std::unique_ptr<AlarmPeers>(new varnos::test::FakeAlarmPeers(&m_world))) {}

  // Declared before m_alarms, whose peers get its address: members are built in this order and
  // destroyed in reverse.
  varnos::test::FakeAlarmWorld m_world;
  AlarmManager m_alarms;
};

// Link data where link i weighs i + 1 kg with its centroid at (i, 2i, 3i) cm and inertia
// row values 10 i + k.
struct LinkData {
  double masses[7];
  double centroids[7][3];
  double inertias[7][6];
  LinkData() {
    for (int i = 0; i < 7; ++i) {
      masses[i] = i + 1.0;
      for (int k = 0; k < 3; ++k) centroids[i][k] = 0.01 * i * (k + 1);
      for (int k = 0; k < 6; ++k) inertias[i][k] = 10.0 * i + k;
    }
  }
};

TEST_F(ChainsTest, SegmentsJointsAndInertiasOfEveryType) {
  RobotController rc("RobotController", &m_alarms);
  Model::RobDimensions d;
  double* v = &d.L12x;
  for (int k = 0; k < 18; ++k) v[k] = 0.1 * (k + 1);
  const LinkData l;
  const double(*rows4)[4] = reinterpret_cast<const double(*)[4]>(&l.inertias[0][0]);
  // The lambdas give the builders one signature: types 9 and 10 take inertia rows of four values,
  // the other types rows of six, and the track chain takes no link data.
  struct Case {
    const char* name;
    std::function<void(KDL::Chain&)> build;
    unsigned segments, joints;
    // Also the index of link 1's segment. Types 12 and 11 put a base segment in front, hence 4
    // segments for 3 joints and index 1; -1 skips the inertia check.
    int first_inertia_row;  // link 1's row of inertias (the type 12/11 base segment has none)
  } cases[] = {
      {"type 1", [&](KDL::Chain& c) { rc.MakeZKRobotChain(c, d, l.masses, l.centroids, l.inertias); }, 6, 6, 0},
      {"type 2", [&](KDL::Chain& c) { rc.MakeURRobotChain(c, d, l.masses, l.centroids, l.inertias); }, 6, 6, 0},
      {"type 10", [&](KDL::Chain& c) { rc.MakeTQRobotChain(c, d, l.masses, l.centroids, rows4); }, 4, 4, 0},
      {"type 9", [&](KDL::Chain& c) { rc.MakeHNRobotChain(c, d, l.masses, l.centroids, rows4); }, 4, 4, 0},
      {"type 12", [&](KDL::Chain& c) { rc.MakeFourAxisRobotChain(c, d, l.masses, l.centroids, l.inertias); }, 4, 3, 1},
      {"type 11", [&](KDL::Chain& c) { rc.MakeThreeAxisRobotChain(c, d, l.masses, l.centroids, l.inertias); }, 4, 3, 1},
      {"track", [&](KDL::Chain& c) { rc.MakeZKRobotChainWithTrack(c, d); }, 7, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KDL::Chain chain;
    c.build(chain);
    EXPECT_EQ(chain.getNrOfSegments(), c.segments);
    EXPECT_EQ(chain.getNrOfJoints(), c.joints);
    if (c.first_inertia_row < 0) continue;
    // The first moving link: mass 1, centroid offset = centroid 0 minus its tip.
    const KDL::Segment& link = chain.getSegment(c.first_inertia_row);
    const KDL::RigidBodyInertia& inertia = link.getInertia();
    EXPECT_NEAR(inertia.getMass(), 1.0, kEps);
    // Centroid 0 is (0, 0, 0), since LinkData scales it by i = 0, so the expected offset is just
    // minus the tip.
    const KDL::Vector tip = link.getFrameToTip().p;
    EXPECT_NEAR((inertia.getCOG() - (KDL::Vector(0, 0, 0) - tip)).Norm(), 0.0, 1e-9);
  }

  // Changing d1 does not change the track chain; its first link is turned 90 degrees.
  KDL::Chain track, moved;
  rc.MakeZKRobotChainWithTrack(track, d);
  d.L12y = 5.0;
  rc.MakeZKRobotChainWithTrack(moved, d);
  KDL::ChainFkSolverPos_recursive fk_a(track), fk_b(moved);
  KDL::JntArray q(7);
  // Joint values of 0, 0.1 and so on up to 0.6 compare the two chains in a bent pose; they were
  // built from dimensions that differ in L12y alone.
  for (unsigned i = 0; i < 7; ++i) q(i) = 0.1 * i;
  KDL::Frame a, b;
  fk_a.JntToCart(q, a);
  fk_b.JntToCart(q, b);
  EXPECT_TRUE(KDL::Equal(a, b, kEps));
  // A 90 degree turn about Z takes (L12x, 0, L12z) to (0, L12x, L12z). L12y has no part in it.
  EXPECT_TRUE(KDL::Equal(track.getSegment(1).getFrameToTip().p, KDL::Vector(0, d.L12x, d.L12z), 1e-12));
}

// With every dimension 0 the flange at zero joints is turned +90 degrees about Y at the origin.
TEST_F(ChainsTest, ZeroDimensionsLeaveTheFlangeTurnedAboutY) {
  RobotController rc("RobotController", &m_alarms);
  const Model::RobDimensions d;
  const LinkData l;
  for (int type : {1, 12}) {
    SCOPED_TRACE(type);
    KDL::Chain chain;
    if (type == 1) {
      rc.MakeZKRobotChain(chain, d, l.masses, l.centroids, l.inertias);
    } else {
      rc.MakeFourAxisRobotChain(chain, d, l.masses, l.centroids, l.inertias);
    }
    KDL::ChainFkSolverPos_recursive fk(chain);
    // JntArray starts at zero, which is the pose wanted here. Its size must match the chain's
    // joints, 6 for type 1 and 3 for type 12, or JntToCart returns a negative value.
    KDL::JntArray q(chain.getNrOfJoints());
    KDL::Frame flange;
    ASSERT_GE(fk.JntToCart(q, flange), 0);
    // The turn points the flange's Z axis along the base's X axis.
    EXPECT_TRUE(KDL::Equal(flange, KDL::Frame(KDL::Rotation::RotY(M_PI / 2)), kEps));
  }
}

TEST_F(ChainsTest, AxisCountsByTypeAndTrack) {
  RobotController rc("RobotController", &m_alarms);
  // total is without the track, total_on_track with it. The track is not simply one more axis:
  // type 1 goes from 6 to 7, types 9 and 10 from 4 to 6, and types 2 and 0 stay at 6.
  struct Row {
    int type;
    unsigned inner, total, total_on_track;
  } rows[] = {{1, 6, 6, 7}, {2, 6, 6, 6}, {9, 4, 4, 6}, {10, 4, 4, 6}, {11, 3, 3, 6}, {12, 3, 4, 6}, {0, 6, 6, 6}};
  // Handles on the controller's own attributes, so set() changes what the next axis count is based
  // on.
  RTT::Attribute<int> type = rc.getAttribute("mechType");
  RTT::Attribute<bool> track = rc.getAttribute("is_track_enable");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    type.set(r.type);
    track.set(false);
    EXPECT_EQ(rc.GetRobotInnerAxis(), r.inner);
    EXPECT_EQ(rc.GetRobotTotalAxis(), r.total);
    track.set(true);
    EXPECT_EQ(rc.GetRobotTotalAxis(), r.total_on_track);
  }
}

}  // namespace
