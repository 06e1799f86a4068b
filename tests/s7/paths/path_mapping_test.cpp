/*
 * Checks a joint-space line seen as a Cartesian path: joint values at a path parameter go through
 * forward kinematics, then the tool, base and work object frames. The mapped path shares its
 * parameter and length with the joint line, while its derivatives come from the velocity and
 * acceleration solvers handed to it. The tests compare these with finite differences, look at the
 * translation and rotation measures, and use the mapped path as the first half of a Cartesian
 * blend. The joint line must have its ends before it is wrapped.
 */
#include <memory>

#include <gtest/gtest.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>

#include "model/chain_fk_solver_acc.h"
#include "path_checks.h"
#include "planning/jnt_path.h"
#include "planning/path_blending.h"
#include "planning/path_line.h"
#include "planning/path_mapping.h"

namespace Planning {
namespace {

using test::ExpectFrameNear;
using test::ExpectVectorNear;

// A six-joint arm with offsets (an anthropomorphic layout), metres.
KDL::Chain MakeArm() {
  // Each segment turns about its joint first and then adds its fixed offset, so the order of these
  // calls defines the arm. The last joint turns about x and has its offset along x, which the
  // wrist test below depends on.
  KDL::Chain c;
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ), KDL::Frame(KDL::Vector(0.05, 0, 0.3))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0, 0, 0.35))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.3, 0, 0.05))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0.05, 0, 0))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), KDL::Frame(KDL::Vector(0.08, 0, 0))));
  c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotX), KDL::Frame(KDL::Vector(0.02, 0, 0))));
  return c;
}

KDL::JntArray J(std::initializer_list<double> v) {
  KDL::JntArray a(static_cast<unsigned int>(v.size()));
  unsigned int i = 0;
  for (double x : v) a(i++) = x;
  return a;
}

// The chain is declared before the solvers because members are initialized in declaration order
// and each solver is constructed from it. GoogleTest builds a new fixture for each test, so no
// solver state carries over.
class PathMappingTest : public ::testing::Test {
 protected:
  PathMappingTest() : m_chain(MakeArm()), m_pos(m_chain), m_vel(m_chain), m_acc(m_chain) {}

  KDL::Chain m_chain;
  KDL::ChainFkSolverPos_recursive m_pos;
  KDL::ChainFkSolverVel_recursive m_vel;
  KDL::ChainFkSolverAcc_recursive m_acc;
  // Tool, work object and base all have rotation as well as offset, so multiplying them in a wrong
  // order would change the expected poses.
  const KDL::Frame m_tool{KDL::Rotation::RotY(0.3), KDL::Vector(0.01, 0.02, 0.15)};
  const KDL::Frame m_wobj{KDL::Rotation::RPY(0.1, -0.2, 0.5), KDL::Vector(0.4, 0.1, 0.2)};
  const KDL::Frame m_base{KDL::Rotation::RotZ(0.7), KDL::Vector(-0.1, 0.3, 0.0)};
};

TEST_F(PathMappingTest, FramesAtTheEnds) {
  JntPathLine line(6, 3);
  const KDL::JntArray q0 = J({0.1, -0.4, 0.6, 0.2, 0.8, -0.3});
  const KDL::JntArray q1 = J({0.6, -0.1, 0.9, -0.5, 0.4, 0.7});
  // Joint 5, counted from 0, travels farthest, from -0.3 to 0.7, so the line and the mapped path
  // have length 1.0.
  ASSERT_TRUE(line.SetStartEnd(q0, q1, -1));
  Path_Mapping map(&line, &m_pos, &m_vel, &m_acc, m_tool, m_wobj, m_base);
  EXPECT_EQ(map.m_path_type, 4);
  EXPECT_EQ(map.GetMechUnitIndex(), 3);
  EXPECT_EQ(map.m_path_length, line.m_path_length);
  KDL::Frame f0, f1;
  m_pos.JntToCart(q0, f0);
  m_pos.JntToCart(q1, f1);
  // Takes a pose from the arm's base to the work object: base to world first, then world to work
  // object.
  const KDL::Frame w = m_wobj.Inverse() * m_base;
  ExpectFrameNear(map.Pos(0), w * f0 * m_tool, 1e-12);
  ExpectFrameNear(map.Pos(map.m_path_length), w * f1 * m_tool, 1e-12);
  // This is the straight distance between the two end points, not the length of the curve between
  // them. Base and work object drop out because rigid frames preserve distance.
  EXPECT_NEAR(map.m_trans_length, ((f1 * m_tool).p - (f0 * m_tool).p).Norm(), 1e-12);
  EXPECT_FALSE(map.m_rot_dominant);
  EXPECT_NEAR(map.GetPathLengthTrans(0, map.m_path_length), map.m_trans_length, 1e-12);
  EXPECT_NEAR(map.GetPathLengthRot(0, map.m_path_length), map.m_rot_angle, 1e-9);
  for (double f : {0.1, 0.4, 0.7, 0.9}) {
    test::ExpectDerivativesConsistent(map, f * map.m_path_length, 1e-5, 1e-6);
  }
}

TEST_F(PathMappingTest, VelocityFromJointVelocities) {
  JntPathLine line(6, 0);
  ASSERT_TRUE(line.SetStartEnd(J({0, 0.2, 0.3, 0, 0.5, 0}), J({0.5, 0.3, 0.1, 0.4, 0.2, 0.3}), -1));
  Path_Mapping map(&line, &m_pos, &m_vel, &m_acc, m_tool, KDL::Frame::Identity(),
                   KDL::Frame::Identity());
  // The leading joint travels 0.5, so 0.2 plus and minus h stays inside the path.
  const double s = 0.2, h = 1e-6;
  // The tool point's motion from joint values at s +- h.
  KDL::JntArray qa, qb;
  line.Pos(s - h, qa);
  line.Pos(s + h, qb);
  KDL::Frame fa, fb;
  m_pos.JntToCart(qa, fa);
  m_pos.JntToCart(qb, fb);
  const KDL::Twist v = map.Vel(s, 1.0);
  ExpectVectorNear(v.vel, ((fb * m_tool).p - (fa * m_tool).p) / (2 * h), 1e-8, "tool velocity");
  // The tool can be left out here: a constant rotation T cancels in (Rb * T) * (Ra * T)^-1 = Rb *
  // Ra^-1. The velocity above needs it, since the tool offset acts as a lever arm.
  ExpectVectorNear(v.rot, test::RotDiff(fa.M, fb.M) / (2 * h), 1e-8, "angular velocity");
  // With speed 1 and acceleration 0 the chain rule leaves just the second derivative by s.
  const KDL::Twist a = map.Acc(s, 1.0, 0.0);
  KDL::Frame f;
  KDL::Twist d1, d2;
  map.GetPathMappings(s, f, d1, d2);
  ExpectVectorNear(a.vel, d2.vel, 1e-9, "Acc with sd 1");
}

TEST_F(PathMappingTest, WristTurnAboutTheToolAxisIsRotationDominant) {
  // Joint 6 turns about x; a tool on that axis does not move its point.
  const KDL::Frame tool(KDL::Vector(0.1, 0, 0));
  JntPathLine line(6, 0);
  // Only the last joint moves, by 1 rad, so the tool angle is 1.0 while the point stays within the
  // 1e-5 allowance.
  ASSERT_TRUE(line.SetStartEnd(J({0.1, 0.2, 0.3, 0.4, 0.5, 0.0}), J({0.1, 0.2, 0.3, 0.4, 0.5, 1.0}), -1));
  Path_Mapping map(&line, &m_pos, &m_vel, &m_acc, tool, KDL::Frame::Identity(),
                   KDL::Frame::Identity());
  EXPECT_LT(map.m_trans_length, 1e-5);
  EXPECT_NEAR(map.m_rot_angle, 1.0, 1e-9);
  EXPECT_TRUE(map.m_rot_dominant);
}

TEST_F(PathMappingTest, CloneAndBlendFromALine) {
  JntPathLine line(6, 0);
  ASSERT_TRUE(line.SetStartEnd(J({0, -0.3, 0.5, 0, 0.6, 0}), J({0.4, -0.2, 0.7, 0.1, 0.3, 0.2}), -1));
  // Owned by the clone check on the last line, which deletes it; the blend is therefore built and
  // sampled before that.
  auto* map = new Path_Mapping(&line, &m_pos, &m_vel, &m_acc, m_tool, KDL::Frame::Identity(),
                               KDL::Frame::Identity());
  // A Cartesian blend from the joint move into a line leaving its end point.
  const KDL::Frame end = map->Pos(map->m_path_length);
  // The line starts exactly at the mapped path's end pose, because the blend needs a shared
  // corner. Its own zone is left empty, as the blend is given one directly.
  Path_Line next(end, KDL::Frame(end.M, end.p + KDL::Vector(0, 0.2, 0)), 1, {}, 0);
  PathBlendingNew bl(map, &next, SlipData{0.03, 1});
  ASSERT_TRUE(bl.IsValid());
  ExpectFrameNear(bl.Pos(0), map->Pos(bl.m_start_fraction * map->m_path_length), 1e-9);
  ExpectFrameNear(bl.Pos(bl.m_path_length), next.Pos(bl.m_end_fraction * next.m_path_length), 1e-9);
  const double ss[] = {0.0, 0.1, map->m_path_length};
  test::ExpectCloneIndependent(map, ss, 3);
}

}  // namespace
}  // namespace Planning
