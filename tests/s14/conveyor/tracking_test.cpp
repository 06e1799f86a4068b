// Connecting the robot to an object on the belt, the moving work object handed to the
// motion commands, the belt state, and the conveyor list with its hooks into the
// settings manager, the motion commands and the language.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "command/command_peers.h"
#include "compiler/compiler.h"
#include "conveyor/conveyor_manager.h"
#include "database/logic/teach_data_hooks.h"
#include "support/conveyor_rig.h"
#include "support/loopback_server.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::ConveyorRig;


class TrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Edit([](ConveyorPara& p) {
      p.queue_tracking_distance = 0.2;
      p.start_win_width = 0.5;
    });
    rig.Build();
  }
  ConveyorRig rig;
};

TEST_F(TrackingTest, WaitConnectsTheFirstReadyObjectAndDropReleasesIt) {
  EXPECT_EQ(rig.executor->WaitWobj(), 0) << "not running";
  EXPECT_FALSE(rig.executor->DropWobj());
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  ConveyorMotionState state;
  EXPECT_TRUE(rig.executor->GetConveyorMotionState(state));
  EXPECT_EQ(state.position, 0.0) << "empty queue";
  rig.Queue(1, 0.3, "far", 15.0);
  rig.Queue(2, 0.1, "near");
  EXPECT_FALSE(rig.executor->IsObjectReady());
  double angle = -1.0;
  EXPECT_FALSE(rig.executor->GetConnectedObjAngle(angle));
  EXPECT_EQ(angle, -1.0);
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "");
  EXPECT_FALSE(rig.executor->GetConveyorCoordWobjDesc());

  EXPECT_EQ(rig.executor->WaitWobj(), 3);
  EXPECT_EQ(rig.executor->WaitWobj(), 2);
  EXPECT_TRUE(rig.executor->IsObjectReady());
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "far");
  EXPECT_TRUE(rig.executor->GetConnectedObjAngle(angle));
  EXPECT_EQ(angle, 15.0);
  EXPECT_NEAR(rig.ConveyorWobj().frame.x, 300.0, 1e-9);
  EXPECT_NEAR(rig.ConveyorWobj().frame.y, 100.0, 1e-9);
  boost::shared_ptr<Planning::ConveyorCoordWobj> desc = rig.executor->GetConveyorCoordWobjDesc();
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->object_index, 1);
  EXPECT_TRUE(KDL::Equal(desc->wobj_in_conveyor.p, KDL::Vector(0.3, 0.1, 0.05), 1e-12));
  EXPECT_TRUE(KDL::Equal(desc->conveyor_in_world, KDL::Frame::Identity(), 1e-12));

  EXPECT_TRUE(rig.executor->DropWobj());
  EXPECT_FALSE(rig.executor->DropWobj());
  EXPECT_FALSE(rig.executor->IsObjectReady());
  EXPECT_FALSE(rig.executor->GetConveyorCoordWobjDesc());
  rig.Run(1, 0);
  EXPECT_EQ(rig.Motion().position, 0.3) << "a dropped object stays until the belt moves";
  rig.Run(1, 1);
  EXPECT_NEAR(rig.Motion().position, 0.101, 1e-12) << "then it leaves the queue";
  EXPECT_EQ(rig.executor->WaitWobj(), 1) << "the other one has not reached the tracking distance";
  // A stop empties the queue and ends the connection.
  rig.Run(100, 1);
  EXPECT_EQ(rig.executor->WaitWobj(), 3);
  rig.executor->Deactive();
  EXPECT_FALSE(rig.executor->IsObjectReady());
  EXPECT_EQ(rig.executor->WaitWobj(), 0);
}

// The description follows the connected object; a copy handed out is advanced by the
// look-ahead time (0.125 s at 2 ms) along the belt; a belt standing still changes nothing.
TEST_F(TrackingTest, TheMovingWorkObjectFollowsTheBelt) {
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(1500, 2);  // 1 m/s
  rig.Queue(9, 0.25, "box");
  ASSERT_EQ(rig.executor->WaitWobj(), 3);
  rig.Run(1, 2);
  boost::shared_ptr<Planning::ConveyorCoordWobj> first = rig.executor->GetConveyorCoordWobjDesc();
  boost::shared_ptr<Planning::ConveyorCoordWobj> second = rig.executor->GetConveyorCoordWobjDesc();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second) << "each caller gets its own copy";
  EXPECT_NEAR(first->conveyor_speed, 1.0, 1e-12);
  EXPECT_NEAR(first->wobj_in_conveyor.p.x(), 0.252 + 0.125, 1e-12);
  EXPECT_EQ(first->wobj_in_conveyor.p, second->wobj_in_conveyor.p);
  rig.Run(10, 0);
  boost::shared_ptr<Planning::ConveyorCoordWobj> still = rig.executor->GetConveyorCoordWobjDesc();
  EXPECT_EQ(still->conveyor_speed, first->conveyor_speed) << "the speed of the last cycle with movement";
  EXPECT_EQ(still->wobj_in_conveyor.p, first->wobj_in_conveyor.p);
  EXPECT_LT(rig.Motion().speed, first->conveyor_speed);
  ConveyorMotionState state;
  rig.executor->GetConveyorMotionState(state);
  EXPECT_NEAR(state.position, 0.252, 1e-12) << "the connected object's place";
}

// A belt turned a quarter about z (moving along world y) and shifted: camera positions
// are world positions, the belt travel moves them along world y.
TEST(TrackingFrames, ABeltAlongWorldY) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) {
    p.camera_delay_s = 0.0;
    p.camera_field_width = 0.001;
    p.base_frame.x = 100.0;
    p.base_frame.q1 = p.base_frame.q4 = std::sqrt(0.5);
    p.queue_tracking_distance = 0.0;
  });
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(1, 1);
  ASSERT_TRUE(rig.CaptureArrives());
  std::vector<conveyor::WobjPosInfo> seen(1);
  seen[0].x = 500.0;
  seen[0].y = 200.0;
  seen[0].id = "Q";
  ASSERT_TRUE(rig.executor->OnCameraDataRecv(seen));
  rig.Run(10, 1);
  EXPECT_NEAR(rig.Motion().position, 0.21, 1e-12) << "along the belt: world y";
  ASSERT_EQ(rig.executor->WaitWobj(), 3);
  EXPECT_NEAR(rig.ConveyorWobj().frame.x, 500.0, 1e-9);
  EXPECT_NEAR(rig.ConveyorWobj().frame.y, 210.0, 1e-9);
  boost::shared_ptr<Planning::ConveyorCoordWobj> desc = rig.executor->GetConveyorCoordWobjDesc();
  ASSERT_TRUE(desc);
  // Handed out advanced by the look-ahead: along the belt, world y.
  const double ahead = desc->conveyor_speed * 0.125;
  EXPECT_GT(ahead, 0.0);
  EXPECT_TRUE(KDL::Equal(desc->wobj_in_conveyor.p, KDL::Vector(0.21 + ahead, -0.4, 0.05), 1e-12));
  const KDL::Frame world = desc->conveyor_in_world * desc->wobj_in_conveyor;
  EXPECT_TRUE(KDL::Equal(world.p, KDL::Vector(0.5, 0.21 + ahead, 0.05), 1e-12));
}

// The list finds executors by name through the conveyor settings manager (a database).
class ConveyorList : public varnos::test::TeachDbTest {};

// A rig whose settings the manager could not store says so once and keeps the record it
// made: nothing goes on to use a stored record that is not there.
TEST_F(ConveyorList, ARigWhoseSettingsAreNotStoredKeepsItsOwnRecord) {
  Exec("DROP TABLE conveyors_params_t;");
  std::unique_ptr<ConveyorRig> rig;
  EXPECT_NONFATAL_FAILURE(rig.reset(new ConveyorRig(true)), "not stored");
  ASSERT_TRUE(rig->para);
  EXPECT_EQ(rig->para->camera_field_width, 100.0);
}

TEST_F(ConveyorList, AddAndFind) {
  ConveyorRig rig;
  rig.Build();
  ConveyorManager* list = ConveyorManager::Instance();
  EXPECT_FALSE(list->GetDefaultConveyor());
  ASSERT_TRUE(list->AddConveyor(rig.executor));
  using Exec = varnos::test::TestConveyorExecutor;
  boost::shared_ptr<Exec> same_name(new Exec("belt", 2, 0, rig.para, false, 0.002, &rig.alarms));
  boost::shared_ptr<Exec> same_id(new Exec("other", 1, 0, rig.para, false, 0.002, &rig.alarms));
  boost::shared_ptr<Exec> second(new Exec("other", 2, 0, rig.para, false, 0.002, &rig.alarms));
  EXPECT_FALSE(list->AddConveyor(same_name));
  EXPECT_FALSE(list->AddConveyor(same_id));
  EXPECT_FALSE(list->AddConveyor(boost::shared_ptr<ConveyorExecutor>()));
  EXPECT_TRUE(list->AddConveyor(second));
  EXPECT_EQ(list->GetDefaultConveyor(), rig.executor);
  EXPECT_EQ(list->GetConveyor(1), rig.executor);
  EXPECT_EQ(list->GetConveyor(2), second);
  EXPECT_FALSE(list->GetConveyor(3));
  EXPECT_EQ(list->GetConveyor("belt"), rig.executor) << "found by the settings' id of the name";
  EXPECT_FALSE(list->GetConveyor("other")) << "no settings of that name, whatever the component is called";
  // Resetting restarts the running ones only.
  list->ResetConveyors();
  EXPECT_FALSE(rig.executor->isRunning());
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(5, 1);
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 5);
  rig.executor->OnCalibrateStart();
  list->ResetConveyors();
  EXPECT_TRUE(rig.executor->isRunning());
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 0) << "restarted";
  EXPECT_FALSE(second->isRunning());
  rig.Run(1, 0);
  rig.Run(5, 1);
  rig.Queue(3, 0.0, "after");
  rig.Run(1, 1);
  EXPECT_NEAR(rig.Motion().position, 0.001, 1e-12) << "out of calibration: objects move again";
}

// The hooks make the list reachable: the motion commands find the executor by conveyor
// name, the language by conveyor id, and a settings change restarts it (re-creating the
// camera link first when a camera setting changed).
TEST_F(ConveyorList, HooksReachTheExecutor) {
  ConveyorRig rig(true);
  rig.Edit([](ConveyorPara& p) { p.queue_tracking_distance = 0.0; });
  rig.Build();
  ASSERT_TRUE(ConveyorManager::Instance()->AddConveyor(rig.executor));
  ConveyorManager::InstallHooks();
  EXPECT_FALSE(motion_command::FindConveyor("nowhere"));
  boost::shared_ptr<ConveyorTrackingPeer> peer = motion_command::FindConveyor("belt");
  ASSERT_TRUE(peer);
  ASSERT_TRUE(GetLanguageServices().conveyor);
  EXPECT_FALSE(GetLanguageServices().conveyor(5));
  boost::shared_ptr<ConveyorUnit> unit = GetLanguageServices().conveyor(ConveyorRig::kConveyorId);
  ASSERT_TRUE(unit);
  EXPECT_FALSE(peer->isRunning());
  EXPECT_EQ(unit->WaitWobj(), 0);
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Queue(4, 0.1, "lid", 7.0);
  EXPECT_TRUE(peer->isRunning() && unit->isRunning());
  EXPECT_FALSE(peer->IsObjectReady());
  EXPECT_EQ(unit->WaitWobj(), 3);
  EXPECT_TRUE(peer->IsObjectReady());
  ASSERT_TRUE(peer->GetConveyorCoordWobjDesc());
  EXPECT_EQ(peer->GetConveyorCoordWobjDesc()->object_index, 4);
  EXPECT_EQ(unit->GetConnectedObjIdentifer(), "lid");
  double angle = 0.0;
  EXPECT_TRUE(unit->GetConnectedObjAngle(angle));
  EXPECT_EQ(angle, 7.0);
  EXPECT_TRUE(unit->DropWobj());

  // The pendant changes the settings: counts per metre, and a new camera port. The
  // running executor keeps its copy until the settings manager's restart, which
  // re-creates the camera link there and takes the new values.
  varnos::test::LoopbackServer moved;
  ConveyorPara changed;
  ASSERT_TRUE(ConveyorParaManager::ReadConveyor(ConveyorRig::kConveyorId, changed));
  changed.counts_per_meter = 500.0;
  changed.camera_input_port = changed.camera_output_port = moved.Port();
  rig.Queue(5, 0.2, "cleared");
  ASSERT_TRUE(ConveyorParaManager::Instance()->UpdateConveyor(ConveyorRig::kConveyorId, changed));
  EXPECT_TRUE(moved.Accept());
  EXPECT_TRUE(rig.camera.ClosedByPeer());
  EXPECT_TRUE(rig.executor->isRunning());
  EXPECT_EQ(rig.Motion().position, 0.0) << "the restart emptied the queue";
  rig.Run(1, 0);
  rig.Queue(6, 0.0, "new");
  rig.Run(1, 1);
  EXPECT_NEAR(rig.Motion().position, 0.002, 1e-12) << "two millimetres a count now";
  teach_data_hooks::RestartConveyor(42, true);  // no such executor: nothing happens
  EXPECT_TRUE(rig.executor->isRunning());
  motion_command::SetConveyorLookup(nullptr);
  teach_data_hooks::SetConveyorRestartHook(nullptr);
}

}  // namespace
