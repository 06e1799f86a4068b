// Program execution and conveyor tracking: a program start and a reset of the caches
// restart the running conveyors when conveyor tracking is enabled; a program tracks an
// object the camera reported.

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "command/command_peers.h"
#include "compiler/system_symbol_manager.h"
#include "conveyor/conveyor_manager.h"
#include "database/logic/teach_data_hooks.h"
#include "model/quaternion.h"
#include "planning/path.h"
#include "support/conveyor_rig.h"
#include "support/program_rig.h"
#include "support/statement_world.h"
#include "support/wait.h"

namespace {

using varnos::test::ConveyorRig;

class ProgramConveyor : public varnos::test::ProgramRigTest {
 protected:
  void SetUp() override {
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    rig.SetJoints(std::vector<double>(rig.pe->m_cur_joints.rows(), 0.0));
    conveyor.Build();
    ASSERT_TRUE(ConveyorManager::Instance()->AddConveyor(conveyor.executor));
    ASSERT_TRUE(conveyor.Start());
    conveyor.Run(1, 0);
  }
  // The conveyor has counted since its last (re)start.
  int Counted() {
    conveyor.Run(3, 1);
    return conveyor.executor->GetEncoderOffset();
  }

  ConveyorRig conveyor{false, false};
};

TEST_F(ProgramConveyor, StartAndResetRestartTheRunningConveyors) {
  ASSERT_FALSE(rig.LoadProject("belt", {"  x = 1"}, {"  int x = 0"}).empty());
  // Tracking disabled: the conveyor runs on.
  EXPECT_EQ(Counted(), 3);
  ASSERT_TRUE(rig.pe->start());
  rig.RunUntilStopped();
  EXPECT_EQ(Counted(), 6);
  // Tracking enabled: a start restarts it, and so does the reset of a program reset.
  rig.controller.conveyor_enable = true;
  ASSERT_TRUE(rig.pe->start());
  EXPECT_EQ(conveyor.executor->GetEncoderOffset(), 0);
  EXPECT_TRUE(conveyor.executor->isRunning());
  rig.RunUntilStopped();
  EXPECT_EQ(Counted(), 2) << "the first sample after the restart only sets the count";
  rig.pe->ProgramReset();
  EXPECT_EQ(conveyor.executor->GetEncoderOffset(), 0);
  // A stopped conveyor stays stopped.
  conveyor.executor->Deactive();
  ASSERT_FALSE(rig.LoadProject("belt", {"  x = 1"}, {"  int x = 0"}).empty());
  ASSERT_TRUE(rig.pe->start());
  EXPECT_FALSE(conveyor.executor->isRunning());
}

// A program that waits for an object the camera reported, moves onto it and rides with it
// for half a second. Every cycle of the belt (one count per 2 ms cycle: 0.05 m/s), the
// tool point the written trajectories hold for that moment is compared with where the
// executor has carried the object: on the move the tool stays on the straight line to its
// target in the object's frame, and from the move's end on it keeps the target.
class ProgramTracking : public varnos::test::ProgramRigTest {
 protected:
  static constexpr double kTolerance = 1e-4;  // [m], [rad]
  static constexpr int kCountsPerCycle = 1;
  static constexpr double kBeltSpeed = 0.05;  // [m/s]

  void SetUp() override {
    rig.Connect();
    ASSERT_TRUE(rig.Configure());
    const std::vector<double> arm = varnos::test::ProgramRig::MovePose();
    rig.ReadyForMoves(arm);
    KDL::JntArray arm_q(static_cast<unsigned>(arm.size()));
    for (unsigned i = 0; i < arm_q.rows(); ++i) arm_q(i) = arm[i];
    m_start_tcp = rig.robot.FlangeInWorld(arm_q);  // tool0 is the flange
    const KDL::Frame base = rig.robot.ArmBaseInWorld();
    ASSERT_EQ(0, rig.robot.arm->m_ik_pos_solver->ConfJudge(arm_q, base.Inverse() * m_start_tcp, m_conf));

    // Objects lie 30 mm below the tool; every place on the belt is in the tracking window.
    conveyor.Edit([this](ConveyorPara& p) {
      p.counts_per_meter = kCountsPerCycle / (kBeltSpeed * ConveyorRig::kPeriod);
      p.queue_tracking_distance = -10.0;
      p.start_win_width = 10.0;
      p.max_tracking_distance = 10.0;
      p.camera_field_width = 2 * 0.16;  // one picture after 0.16 m of belt travel
      p.user_frame.z = m_start_tcp.p.z() * 1000.0 - 30.0;
    });
    conveyor.Build();
    ASSERT_TRUE(ConveyorManager::Instance()->AddConveyor(conveyor.executor));
    ConveyorManager::InstallHooks();
    // The language's view: the belt's work object and its conveyor, active.
    SystemSymbolPeers peers;
    peers.wobjRecords = [] {
      return std::vector<boost::shared_ptr<Wobj>>{varnos::test::MakeWobj(ConveyorRig::kWobjId, "belt_wobj", true, "belt")};
    };
    peers.conveyors = [] { return std::vector<ConveyorSymbolSettings>{{ConveyorRig::kConveyorId, "belt", false, false}}; };
    SystemSymbolManager::Instance()->SetPeers(peers);
    ASSERT_TRUE(SystemSymbolManager::Instance()->Init(true));
    ASSERT_TRUE(conveyor.Start());
    SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
  }
  void TearDown() override {
    motion_command::SetConveyorLookup(nullptr);
    teach_data_hooks::SetConveyorRestartHook(nullptr);
  }

  // The object as the executor has it now, in the world: the description handed out is
  // ahead by the look-ahead time.
  KDL::Frame ObjectNow() {
    boost::shared_ptr<Planning::ConveyorCoordWobj> desc = conveyor.executor->GetConveyorCoordWobjDesc();
    EXPECT_TRUE(desc);
    if (!desc) return KDL::Frame::Identity();
    KDL::Frame on_belt = desc->wobj_in_conveyor;
    on_belt.p.x(on_belt.p.x() - desc->conveyor_speed * Lookahead());
    return desc->conveyor_in_world * on_belt;
  }
  double Lookahead() {
    RTT::Attribute<double> a = conveyor.executor->getAttribute("PathLookaheadTime");
    return a.get();
  }

  ConveyorRig conveyor{false, false};
  KDL::Frame m_start_tcp;
  Model::ConfData m_conf;
};

// The arc length at which `path` reaches conveyor time `t`.
double ArcAtTime(Planning::Path& path, double t) {
  double lo = 0.0, hi = path.GetEndS();
  for (int k = 0; k < 100; ++k) {
    const double mid = (lo + hi) / 2.0;
    (path.GetExpectedT(mid) < t ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0;
}

double RotationAngle(const KDL::Rotation& a, const KDL::Rotation& b) {
  KDL::Vector axis;
  return (a.Inverse() * b).GetRotAngle(axis);
}

// Distance of `p` from the segment a-b.
double FromSegment(const KDL::Vector& p, const KDL::Vector& a, const KDL::Vector& b) {
  const KDL::Vector ab = b - a;
  const double n2 = KDL::dot(ab, ab);
  const double u = n2 > 0.0 ? std::min(1.0, std::max(0.0, KDL::dot(p - a, ab) / n2)) : 0.0;
  return (p - (a + u * ab)).Norm();
}

TEST_F(ProgramTracking, TheToolKeepsItsPlaceOnTheMovingObject) {
  // The belt runs until the speed filter holds only the running speed; the camera then
  // reports an object 40 mm behind the tool.
  conveyor.Run(1, 0);
  conveyor.Run(1500, kCountsPerCycle);
  conveyor.Run(200, kCountsPerCycle);  // past 0.16 m: one picture taken
  ASSERT_TRUE(conveyor.CaptureArrives());
  std::ostringstream result;
  result.precision(12);
  result << "A7," << m_start_tcp.p.x() * 1000.0 - 40.0 << "," << m_start_tcp.p.y() * 1000.0 << ",0";
  conveyor.Answer(result.str());
  ASSERT_TRUE(varnos::test::WaitFor([&] { return conveyor.Motion().position != 0.0; }, std::chrono::seconds(5)));
  // Where the object lies now; the belt stands still (no cycle) until the program is through.
  const KDL::Frame object(KDL::Vector(conveyor.Motion().position, m_start_tcp.p.y(), m_start_tcp.p.z() - 0.03));
  const double lookahead = Lookahead();

  // The target on the object: 20 mm ahead of the tool's place at the planned start, 10 mm
  // lower, the tool's orientation kept. The move is planned on the object as it will be
  // when the look-ahead has passed.
  const KDL::Frame planned_object = KDL::Frame(KDL::Vector(kBeltSpeed * lookahead, 0, 0)) * object;
  const KDL::Frame target =
      planned_object.Inverse() * KDL::Frame(m_start_tcp.M, m_start_tcp.p + KDL::Vector(0.02, 0.0, -0.01));
  const Model::Quaternion q(target.M);
  std::ostringstream p;
  p.precision(12);
  p << "robtarget pick = p:{{" << target.p.x() * 1000.0 << "," << target.p.y() * 1000.0 << ","
    << target.p.z() * 1000.0 << "},{" << q.m_w << "," << q.m_v.x() << "," << q.m_v.y() << "," << q.m_v.z()
    << "}}{CFG " << m_conf.cf1 << "," << m_conf.cf4 << "," << m_conf.cf6 << "," << m_conf.cfx << "}";
  ASSERT_FALSE(rig.LoadProject("tracking",
                               {"  WaitWobj belt_wobj", "  MoveL pick, vtrack, ztrack, tool0, belt_wobj", "  Wait 0.5"},
                               {p.str(), "speed vtrack = v:{50,50,100,0,0}", "zone ztrack = s:{0,0}"})
                   .empty());
  ASSERT_TRUE(rig.pe->start());
  rig.RunUntilStopped();
  EXPECT_TRUE(rig.Alarms().empty()) << ::testing::PrintToString(rig.Alarms());
  ASSERT_TRUE(conveyor.executor->IsObjectReady());
  EXPECT_EQ(conveyor.executor->GetConnectedObjIdentifer(), "A7");
  const std::vector<boost::shared_ptr<Planning::TrajectoryNew>> written = rig.lookahead.Take();
  ASSERT_EQ(written.size(), 2u) << "the move onto the object and the ride with it";
  std::vector<Planning::Path*> paths;
  for (const auto& t : written) {
    ASSERT_TRUE(t->IsConveyerTrackEnable());
    paths.push_back(t->GetPath());
    ASSERT_TRUE(paths.back());
  }
  const double move_end = paths[0]->GetExpectedT(paths[0]->GetEndS());
  const double ride_end = paths[1]->GetExpectedT(paths[1]->GetEndS());
  EXPECT_NEAR(ride_end - move_end, 0.5, 1e-5);
  const KDL::Vector start_on_object = paths[0]->GetStaticPath()->Pos(0.0).p;

  // Cycle j of the belt is conveyor time j T - look-ahead on the trajectories' clock.
  int checked = 0;
  for (int j = 1;; ++j) {
    conveyor.Run(1, kCountsPerCycle);
    const double t = j * ConveyorRig::kPeriod - lookahead;
    if (t < 0.0) continue;
    if (t > ride_end) break;
    Planning::Path& path = t <= move_end ? *paths[0] : *paths[1];
    const KDL::Frame tool_on_object = ObjectNow().Inverse() * path.Pos(ArcAtTime(path, t));
    const double off = t < move_end ? FromSegment(tool_on_object.p, start_on_object, target.p)
                                    : std::max((tool_on_object.p - target.p).Norm(),
                                               RotationAngle(tool_on_object.M, target.M));
    ASSERT_LE(off, kTolerance) << "conveyor time " << t << " s";
    ++checked;
  }
  EXPECT_GT(checked, 250);
  EXPECT_NEAR(ObjectNow().p.x() - object.p.x(), kBeltSpeed * (ride_end + lookahead), 2 * kBeltSpeed * ConveyorRig::kPeriod);
}

}  // namespace
