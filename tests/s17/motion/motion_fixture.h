#pragma once

// A configured robot unit ready for manual moves: motors on, manual mode, position
// control, servos at target, soft limits on, and teach data with a tool offset, a work
// object on a user frame, a stationary tool and a robot-held work object.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "model/robot_model.h"
#include "planning/trajectory_new.h"
#include "support/log_capture.h"
#include "support/robot_rig.h"

namespace s17 {

using varnos::test::LogCapture;
using varnos::test::RobotRig;

const KDL::Frame kTool(KDL::Rotation::RotZ(0.2) * KDL::Rotation::RotY(0.3), KDL::Vector(0.01, 0.02, 0.1));
const KDL::Frame kUser(KDL::Rotation::RotZ(0.5), KDL::Vector(0.1, -0.05, 0.02));
const KDL::Frame kWobj(KDL::Rotation::RotZ(-0.2) * KDL::Rotation::RotX(0.1), KDL::Vector(0.2, 0.1, 0.0));
const KDL::Frame kBase(KDL::Rotation::RotZ(0.25), KDL::Vector(0.3, 0.1, 0.05));

inline void PutTeachData() {
  varnos::test::PutTool(1, "t1", true, kTool, 2.0, KDL::Vector(100, 0, 50));
  varnos::test::PutTool(2, "fixed", false, KDL::Frame(KDL::Rotation::RotY(M_PI / 2), KDL::Vector(0.9, 0.1, 0.4)));
  varnos::test::PutUserFrame(1, "uf1", kUser);
  varnos::test::PutWobj(1, "wobj1", false, kWobj, 1);
  varnos::test::PutWobj(3, "held", true, KDL::Frame(KDL::Rotation::RotX(0.3), KDL::Vector(0.0, 0.02, 0.08)), 1);
}

inline KDL::JntArray Jnt(const std::vector<double>& v) {
  KDL::JntArray q(static_cast<unsigned>(v.size()));
  for (unsigned i = 0; i < q.rows(); ++i) q(i) = v[i];
  return q;
}

inline std::vector<double> Values(const KDL::JntArray& q) {
  return std::vector<double>(q.data.data(), q.data.data() + q.rows());
}

// Group joints at the end of a trajectory (arm joints, then the track), followed from `start`.
inline std::vector<double> EndJoints(RobotRig& rig, Planning::TrajectoryNew& traj, const std::vector<double>& start) {
  const unsigned n = rig.arm->GetJointNum();
  std::vector<KDL::JntArray> seed, out;
  if (rig.track) {
    seed.push_back(Jnt({start.back()}));
    out.push_back(KDL::JntArray(1));
  }
  seed.push_back(Jnt(std::vector<double>(start.begin(), start.begin() + n)));
  out.push_back(KDL::JntArray(n));
  EXPECT_TRUE(traj.GetJointAngle(traj.GetEndS(), seed, out));
  std::vector<double> q = Values(out[rig.track ? 1 : 0]);
  if (rig.track) q.push_back(out[0](0));
  return q;
}

class ManualMoveTest : public ::testing::Test {
 protected:
  // A unit of `type` (on a track) at joints `q`, ready to move.
  void Ready(int type, const std::vector<double>& q, bool track = false) {
    PutTeachData();
    m_rig.reset(new RobotRig(type, track, kBase));
    m_rig->Build();
    ASSERT_TRUE(m_rig->robot->isConfigured());
    ASSERT_TRUE(m_rig->robot->SetTool(1));
    ASSERT_TRUE(m_rig->robot->SetWobj(1));
    SetRobotState(ROBOT_MOTOR_ON);
    m_rig->SetJoints(q);
    m_q = q;
  }
  void SetRobotState(int state) {
    RTT::Attribute<int> a = m_rig->robot->getAttribute("robot_state");
    a.set(state);
  }
  bool JogFlag() {
    RTT::Attribute<bool> a = m_rig->robot->getAttribute("jog_flag");
    return a.get();
  }
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Sent() { return m_rig->lookahead.Take(); }
  // The one trajectory sent, started with one StartMove.
  boost::shared_ptr<Planning::TrajectoryNew> OneSent() {
    auto sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(m_rig->WaitStartMoves(1));
    return sent.empty() ? boost::shared_ptr<Planning::TrajectoryNew>() : sent[0];
  }
  // TCP in the world for group joints (arm, then the track).
  KDL::Frame TcpInWorld(const std::vector<double>& q, const KDL::Frame& tool = kTool) {
    const unsigned n = m_rig->arm->GetJointNum();
    const KDL::JntArray arm = Jnt(std::vector<double>(q.begin(), q.begin() + n));
    return m_rig->FlangeInWorld(arm, m_rig->track ? q.back() : 0.0) * tool;
  }

  std::unique_ptr<RobotRig> m_rig;
  std::vector<double> m_q;
};

}  // namespace s17
