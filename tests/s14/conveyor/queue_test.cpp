// The object side of the conveyor executor: camera triggering as the belt advances,
// camera results placed on the belt, the queue's rules and steps, synchro points and
// the simulated camera. The camera is a loopback server speaking the camera protocol.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/conveyor_rig.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using conveyor::WobjPosInfo;
using varnos::test::ConveyorRig;
using varnos::test::LogCapture;
using varnos::test::WaitFor;

WobjPosInfo Pos(const std::string& id, double x_mm, double y_mm, double angle = 0.0) {
  WobjPosInfo p;
  p.id = id;
  p.x = x_mm;
  p.y = y_mm;
  p.angle = angle;
  p.valid = true;
  return p;
}

// Without camera delay and with a trigger in every cycle, each capture record holds no
// travel when the cycle ends: results handed over then are placed where reported.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Edit([](ConveyorPara& p) {
      p.camera_delay_s = 0.0;
      p.camera_field_width = 0.001;
      p.sync_separation = 0.05;
    });
    rig.Build();
    ASSERT_TRUE(rig.Start());
    rig.Run(1, 0);
    rig.Alarms();
  }
  // One cycle of 1 mm (a trigger and its record), then the result.
  bool Place(std::vector<WobjPosInfo> positions) {
    rig.AdvanceAlarmClock(300);  // a repeated alarm within 250 ms would be dropped
    rig.Run(1, 1);
    EXPECT_TRUE(rig.CaptureArrives());
    return rig.executor->OnCameraDataRecv(positions);
  }
  // Connects the first located object past the queue tracking distance; its code.
  std::string Connect() {
    const int result = rig.executor->WaitWobj();
    if (result != 2 && result != 3) return "none";
    return rig.executor->GetConnectedObjIdentifer();
  }

  ConveyorRig rig;
};

TEST(ConveyorTriggering, TheCameraIsTriggeredEveryHalfField) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) { p.camera_field_width = 0.5; });
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  for (int image = 0; image < 3; ++image) {
    SCOPED_TRACE(image);
    rig.Run(83, 3);  // 0.249 m
    EXPECT_TRUE(rig.NothingArrives());
    rig.Run(1, 3);  // 0.252 m > 0.25 m
    EXPECT_TRUE(rig.CaptureArrives());
  }
  // A belt standing still triggers nothing.
  rig.Run(200, 0);
  EXPECT_TRUE(rig.NothingArrives());
}

// The worked example: a trigger at 1 m/s with a camera delay of 0.05 s and 2 mm per
// cycle holds -0.05 m when its cycle ends and 0.15 m 100 cycles later; an object the
// camera then reports at (500, 200) mm lies at (0.65, 0.2) m on a belt along world x.
TEST(ConveyorTriggering, ObjectsArePlacedWhereTheBeltHasCarriedThem) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) { p.camera_field_width = 6.002; });  // first trigger after 3.002 m
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(1500, 2);
  ASSERT_NEAR(rig.Motion().speed, 1.0, 1e-12);
  EXPECT_TRUE(rig.NothingArrives());
  rig.Run(1, 2);
  ASSERT_TRUE(rig.CaptureArrives());
  rig.Run(100, 2);
  rig.Answer("ok");
  rig.Answer("P1,500,200,30");
  ASSERT_TRUE(rig.WaitForPosition(0.65, 1e-9));
  EXPECT_EQ(rig.executor->WaitWobj(), 3);
  const Wobj& w = rig.ConveyorWobj();
  EXPECT_NEAR(w.frame.x, 650.0, 1e-6);
  EXPECT_NEAR(w.frame.y, 200.0, 1e-6);
  EXPECT_NEAR(w.frame.z, 50.0, 1e-9) << "the height of the conveyor user frame";
  EXPECT_EQ(w.frame.a, 0.0);
  EXPECT_EQ(w.frame.b, 0.0);
  EXPECT_EQ(w.frame.c, 0.0);
  EXPECT_NEAR(w.frame.q1, std::cos(M_PI / 12), 1e-12);
  EXPECT_NEAR(w.frame.q4, std::sin(M_PI / 12), 1e-12);
  double angle = 0.0;
  EXPECT_TRUE(rig.executor->GetConnectedObjAngle(angle));
  EXPECT_EQ(angle, 30.0);
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "P1");
}

// A running executor that triggers the camera every 2 mm of belt travel, without
// camera delay.
void StartTriggeringEvery2mm(ConveyorRig& rig) {
  rig.Edit([](ConveyorPara& p) {
    p.camera_field_width = 0.004;
    p.camera_delay_s = 0.0;
  });
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
}

// Garbage and over-long camera messages are dropped; the link and the conveyor go on.
TEST(ConveyorTriggering, GarbageLeavesTheLinkWorking) {
  ConveyorRig rig;
  ASSERT_NO_FATAL_FAILURE(StartTriggeringEvery2mm(rig));
  rig.Run(3, 1);
  ASSERT_TRUE(rig.CaptureArrives());
  LogCapture log;
  rig.camera.Send("@@;;#\x01\xfe\r");
  rig.camera.Send(std::string(100000, 'Z') + "\r");
  rig.camera.Send("P1,1,2\r");
  rig.Answer("P2,400,0,0");
  ASSERT_TRUE(rig.WaitForPosition(0.4, 1e-9));
  EXPECT_GE(log.Count(google::GLOG_ERROR, "can not unpack msg"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "On camera data error, data loss"), 2);
  rig.Run(3, 1);
  EXPECT_TRUE(rig.executor->isRunning());
  EXPECT_TRUE(rig.CaptureArrives());
}

// A result that cannot be placed is consumed with an error: it never waits for, and
// takes, the travel of a later trigger.
TEST(ConveyorTriggering, UnplaceableResultsAreConsumed) {
  ConveyorRig rig;
  ASSERT_NO_FATAL_FAILURE(StartTriggeringEvery2mm(rig));
  {
    LogCapture log;
    rig.Answer("P0,300,0,0");  // no trigger yet: no capture record
    ASSERT_TRUE(WaitFor([&] { return log.Count(google::GLOG_ERROR, "Not find valid process offset data") == 1; }, 5000ms));
  }
  rig.Run(3, 1);
  ASSERT_TRUE(rig.CaptureArrives());
  rig.Run(20, 1);
  std::this_thread::sleep_for(300ms);  // a message offered again would have arrived by now
  EXPECT_EQ(rig.Motion().position, 0.0) << "the early result was not placed";
  // Two triggers, the first answered "nothing": the second one's travel places the object.
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.camera.Drain(200);
  rig.Run(1, 0);
  rig.Run(3, 1);  // the first trigger
  ASSERT_TRUE(rig.CaptureArrives());
  rig.Run(3, 1);  // the second; the first one's record holds 3 mm now
  ASSERT_TRUE(rig.CaptureArrives());
  rig.Answer("NONE");
  rig.Answer("P1,300,0,0");
  ASSERT_TRUE(rig.WaitForPosition(0.3, 1e-9)) << "placed with the second trigger's travel (0 m)";
}

// Records older than 1.5 s are of no use: the object is placed where the camera saw it.
TEST(ConveyorTriggering, StaleRecordsPlaceObjectsWhereSeen) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) { p.camera_field_width = 0.004; });
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(3, 1);
  ASSERT_TRUE(rig.CaptureArrives());
  rig.Run(10, 1);
  rig.executor->now_us += 1500000;
  rig.Answer("P1,250,0,0");
  EXPECT_TRUE(rig.WaitForPosition(0.25, 1e-12));
}

TEST_F(QueueTest, SideBySideObjectsAndObjectsSeenAgain) {
  rig.Edit([](ConveyorPara& p) { p.queue_tracking_distance = 0.0; });
  LogCapture log;
  // Two across the belt: the second is too close along it.
  EXPECT_TRUE(Place({Pos("A", 500, 100), Pos("B", 500, 200)}));
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38204:21:belt"});
  EXPECT_EQ(Connect(), "B") << "the larger y comes first";
  EXPECT_TRUE(rig.executor->DropWobj());
  rig.Run(1, 1);  // the dropped object leaves
  // Seen again as the last object: refused by the separation, with the alarm.
  EXPECT_TRUE(Place({Pos("C", 700, 0)}));
  EXPECT_TRUE(Place({Pos("C", 701, 0)}));
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38204:21:belt"});
  // Seen again behind the last object: refused as a duplicate, without an alarm.
  EXPECT_TRUE(Place({Pos("D", 900, 0)}));
  EXPECT_TRUE(Place({Pos("C", 703, 0)}));
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Push conveyor wobj failed, duplicate wobj exist"), 1);
  EXPECT_TRUE(rig.Alarms().empty());
  EXPECT_EQ(Connect(), "C");
  EXPECT_TRUE(rig.executor->DropWobj());
  EXPECT_EQ(Connect(), "D");
  // No separation asked for: side by side objects are both kept.
  rig.Edit([](ConveyorPara& p) { p.sync_separation = 0.0; });
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.Run(1, 0);
  EXPECT_TRUE(Place({Pos("E", 500, 100), Pos("F", 500, 200)}));
  EXPECT_TRUE(rig.Alarms().empty());
  EXPECT_EQ(Connect(), "F");
  EXPECT_TRUE(rig.executor->DropWobj());
  EXPECT_EQ(Connect(), "E");
}

TEST_F(QueueTest, StatusFollowsTheBelt) {
  rig.Edit([](ConveyorPara& p) {
    p.queue_tracking_distance = 0.1;
    p.start_win_width = 0.2;
    p.max_tracking_distance = 0.3;
  });
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.Run(1, 0);
  EXPECT_TRUE(Place({Pos("near", 150, 0), Pos("early", 50, 300)}));
  EXPECT_EQ(rig.Motion().position, 0.05);
  EXPECT_EQ(Connect(), "near");
  // The connected one is not missed past the start window.
  rig.Run(60, 1);  // near at 0.21, early at 0.11
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "near");
  EXPECT_NEAR(rig.Motion().position, 0.21, 1e-9);
  // The connected one expires at the maximum tracking distance, the other is missed.
  rig.Run(100, 1);  // near at 0.31, early at 0.21
  EXPECT_FALSE(rig.executor->IsObjectReady());
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "");
  EXPECT_FALSE(rig.executor->GetConveyorCoordWobjDesc()) << "the description went in the same step";
  EXPECT_NEAR(rig.Motion().position, 0.21, 1e-9);
  EXPECT_EQ(rig.executor->WaitWobj(), 1) << "a missed object cannot be connected";
  rig.Run(90, 1);
  EXPECT_EQ(rig.Motion().position, 0.0) << "expired at the maximum tracking distance";
}

TEST_F(QueueTest, SixtyFourObjectsAtMost) {
  rig.Edit([](ConveyorPara& p) {
    p.sync_separation = 0.0;
    p.queue_tracking_distance = -10.0;
  });
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.Run(1, 0);
  std::vector<WobjPosInfo> many;
  for (int k = 0; k < 70; ++k) many.push_back(Pos("o" + std::to_string(k), 100, 1000 - 50.0 * k));
  LogCapture log;
  EXPECT_TRUE(Place(many)) << "consumed, not offered again";
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "On camera data recv error, generate ID failed, new object not added"), 1);
  // The 64 kept are the first 64 in order; a further result adds nothing.
  EXPECT_TRUE(Place({Pos("late", 100, 5000)}));
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(Connect(), "o" + std::to_string(k));
    ASSERT_TRUE(rig.executor->DropWobj());
    rig.Run(1, 0);  // a belt standing still: the dropped one stays queued
  }
  EXPECT_EQ(Connect(), "none");
  rig.Run(1, 1);  // now they leave and free their identifiers
  EXPECT_TRUE(Place({Pos("again", 100, 0)}));
  EXPECT_EQ(Connect(), "again");
}

TEST(ConveyorIdentifiers, HandedOutInACircle) {
  CircleIDGenerator ids(1, 64);
  for (int k = 1; k <= 64; ++k) ASSERT_EQ(ids.GenerateId(), k);
  EXPECT_EQ(ids.GenerateId(), 0);
  ids.ReleaseId(10);
  ids.ReleaseId(3);
  ids.ReleaseId(0);
  ids.ReleaseId(65);
  EXPECT_EQ(ids.GenerateId(), 3) << "after 64 the counter wraps to the first free one";
  EXPECT_EQ(ids.GenerateId(), 10);
  EXPECT_EQ(ids.GenerateId(), 0);
  ids.ReleaseId(2);
  ids.ReleaseId(20);
  EXPECT_EQ(ids.GenerateId(), 20) << "a released identifier comes back only after the others";
  EXPECT_EQ(ids.GenerateId(), 2);
  ids.Reset();
  EXPECT_EQ(ids.GenerateId(), 1);
  CircleIDGenerator none(5, 4);
  EXPECT_EQ(none.GenerateId(), 0);
}

TEST(ConveyorIdentifiers, PositionsAreOrderedByYThenX) {
  std::vector<WobjPosInfo> p = {Pos("a", 1, 1), Pos("b", 5, 3), Pos("c", 2, 1 + 1e-9), Pos("d", 9, 1 - 1e-9),
                                Pos("e", 0, 7)};
  ConveyorExecutor::SortWobjPosList(p);
  std::string order;
  for (const WobjPosInfo& q : p) order += q.id;
  EXPECT_EQ(order, "ebdca");
}

TEST_F(QueueTest, SynchroPointsAddObjectsBehindTheStart) {
  rig.Edit([](ConveyorPara& p) {
    p.queue_tracking_distance = 0.2;
    p.camera_field_width = 100.0;
  });
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.Run(1, 0);
  rig.executor->TriggerSynchropoint();
  rig.Run(1, 0);
  EXPECT_EQ(rig.Motion().position, 0.0) << "made in a cycle with belt movement";
  rig.Run(1, 2);
  EXPECT_NEAR(rig.Motion().position, 0.002 - 0.2, 1e-12);
  rig.Run(1, 2);
  EXPECT_NEAR(rig.Motion().position, 0.004 - 0.2, 1e-12);
  EXPECT_EQ(rig.executor->WaitWobj(), 1) << "no camera pose: never connected";
  LogCapture log;
  rig.executor->TriggerSynchropoint();
  rig.Run(1, 2);
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38204:21:belt"});
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "Generate wobj failed, interval["), 1);
}

// The simulated camera reports its one object at every trigger; the object ends the
// trigger's cycle exactly where the camera "saw" it.
TEST(ConveyorSimulation, EveryTriggerOffersTheSimulatedObject) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) {
    p.camera_field_width = 0.5;
    p.queue_tracking_distance = -1.0;
  });
  rig.Build(true);
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(84, 3);
  EXPECT_NEAR(rig.Motion().position, -0.311295, 1e-12);
  EXPECT_TRUE(rig.NothingArrives()) << "the camera is not asked in simulation";
  ASSERT_EQ(rig.executor->WaitWobj(), 3);
  EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), "DOVRA");
  double angle = 0.0;
  ASSERT_TRUE(rig.executor->GetConnectedObjAngle(angle));
  EXPECT_EQ(angle, -85.806);
  EXPECT_NEAR(rig.ConveyorWobj().frame.x, -311.295, 1e-9);
  EXPECT_NEAR(rig.ConveyorWobj().frame.y, -173.755, 1e-9);
  EXPECT_NEAR(2.0 * std::atan2(rig.ConveyorWobj().frame.q4, rig.ConveyorWobj().frame.q1), -85.806 * M_PI / 180, 1e-12);
}

}  // namespace
