// The conveyor executor: encoder intake, start and stop, activation, the cycle's
// supervision, calibration mode and restarts on new settings.

#include <cmath>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>

#include "support/conveyor_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using varnos::test::ConveyorRig;
using varnos::test::LogCapture;

// A located object at `offset` along the belt, so that the queue shows the travel.
boost::shared_ptr<ConveyorObject> Marker(ConveyorRig& rig, double offset, int id = 50) {
  boost::shared_ptr<ConveyorObject> o(new ConveyorObject(id));
  o->m_status = kObjectLocated;
  o->m_offset = offset;
  o->m_world_pos->p = KDL::Vector(offset, 0.0, 0.0);
  o->m_conveyor_pos->p = KDL::Vector(offset, 0.0, 0.0);
  EXPECT_EQ(rig.executor->PushConveyorObject(o), 2);
  return o;
}

TEST(ConveyorExecutorConstruction, RefusesAnEmptySettingsRecord) {
  try {
    ConveyorExecutor e("belt", 1, 0, boost::shared_ptr<ConveyorPara>(), false, 0.002);
    FAIL() << "constructed";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "On conveyor executor construtor, invalid conveyor attribute ptr");
  }
}

TEST(ConveyorExecutorConstruction, InterfaceAndLookAheadTime) {
  ConveyorRig rig;
  rig.executor.reset(new varnos::test::TestConveyorExecutor("belt", 1, 0, rig.para, false, 0.004, &rig.alarms));
  for (const char* op : {"OnCalibrateStart", "GetEncoderOffset", "TriggerSynchropoint", "ImageCapture", "ListAllObjects"}) {
    EXPECT_NE(rig.executor->getOperation(op), nullptr) << op;
  }
  RTT::Attribute<double> lookahead = rig.executor->getAttribute("PathLookaheadTime");
  RTT::Attribute<double> response = rig.executor->getAttribute("ConveyorResponeTime");
  RTT::Attribute<int> total = rig.executor->getAttribute("TotalEncoderCount");
  EXPECT_DOUBLE_EQ(lookahead.get(), 0.0625);
  EXPECT_DOUBLE_EQ(response.get(), 0.05);
  EXPECT_EQ(total.get(), -1) << "before the first start";
  EXPECT_EQ(rig.executor->getActivity()->getPeriod(), 0.004);
  EXPECT_STREQ(rig.executor->getActivity()->thread()->getName(), "Conveyor:belt");
  EXPECT_FALSE(rig.executor->isRunning());
}

// Count differences are unwrapped at half the encoder span, summed into the total and
// turned into belt travel; more than 4 mm in one cycle is an overflow.
TEST(ConveyorEncoder, CountsBecomeBeltTravel) {
  struct Case {
    const char* what;
    int resolution;
    double counts_per_meter;
    std::vector<int> counts;  // the first one after the start
    int total;
    double travel;  // [m]
    int overflows;
  };
  const std::vector<Case> cases = {
      {"wrap forwards", 10000, 10000.0, {9990, 10}, 20, 0.002, 0},
      {"half span back", 10000, 1000.0, {100, 5100}, -5000, -5.0, 0},
      {"just under half forwards", 10000, 1000.0, {100, 5099}, 4999, 0.0, 1},
      {"negative resolution", -10000, 10000.0, {9990, 10}, 20, 0.002, 0},
      {"no counts per metre", 10000, 0.0, {0, 3, 6}, 6, 0.0, 0},
      {"exactly 4 mm", 10000, 1000.0, {0, 4, 8}, 8, 0.008, 0},
      {"over 4 mm: last cycle's travel", 10000, 1000.0, {0, 3, 8}, 8, 0.006, 1},
      {"backwards is not limited", 10000, 1000.0, {50, 40}, -10, -0.010, 0},
  };
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Edit([&](ConveyorPara& p) {
      p.encoder_resolution = c.resolution;
      p.counts_per_meter = c.counts_per_meter;
    });
    ASSERT_TRUE(rig.executor->ReConfigure());  // takes the settings, empties the queue
    EXPECT_EQ(rig.executor->GetEncoderOffset(), 0);
    Marker(rig, 0.0);
    LogCapture log;
    for (int count : c.counts) rig.Step({count});
    EXPECT_EQ(rig.executor->GetEncoderOffset(), c.total);
    EXPECT_NEAR(rig.Motion().position, c.travel, 1e-12);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Using last sample offset "), c.overflows);
  }
}

// Samples that carry no count for this conveyor change nothing; the first sample after
// a start that read nothing only sets the previous count.
TEST(ConveyorEncoder, MissingSamplesAreNoData) {
  ConveyorRig rig;
  rig.Build(false, 1);  // this conveyor's count is the second one
  ASSERT_TRUE(rig.Start());
  Marker(rig, 0.0);
  LogCapture log;
  rig.Step({100, 1000});
  EXPECT_EQ(rig.Motion().position, 0.0) << "first sample: no previous count";
  rig.Step({100, 1002});
  EXPECT_NEAR(rig.Motion().position, 0.002, 1e-12);
  rig.Step({100});  // too short: no read past its end
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "none at index 1"), 1);
  rig.Step({});
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "none at index 1"), 1) << "once per spell";
  EXPECT_EQ(rig.executor->NoDataCycles(), 2u);
  rig.Step({100, 1004});
  EXPECT_NEAR(rig.Motion().position, 0.004, 1e-12) << "differenced against the last count it had";
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 4);
  // Nothing written: the held sample counts as no movement.
  rig.executor->getActivity()->execute();
  EXPECT_NEAR(rig.Motion().position, 0.004, 1e-12);
  rig.executor->getActivity()->execute();
  EXPECT_EQ(rig.executor->StaleEncoderCycles(), 2u);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "No newest encoder value recv [OldData]"), 0) << "not in the cycle";
  // A start with samples waiting takes the newest as the previous count.
  rig.executor->Deactive();
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "No newest encoder value recv [OldData] in 2 cycles"), 1)
      << "counted, logged once at the stop";
  EXPECT_EQ(rig.executor->StaleEncoderCycles(), 0u);
  rig.hardware.port.write({0, 2000});
  rig.hardware.port.write({0, 2010});
  ASSERT_TRUE(rig.executor->Active());
  Marker(rig, 0.0);
  rig.Step({0, 2013});
  EXPECT_NEAR(rig.Motion().position, 0.003, 1e-12);
}

// A late cycle covers the periods it lost: the belt's travel in that time is no overflow,
// the object keeps the position the encoder gives and the speed is taken over that time.
// Samples that piled up behind it are the past: the newest counts.
TEST(ConveyorEncoder, ALateCycleCoversTheTimeItLost) {
  struct Case {
    const char* what;
    int late_periods;         // the periods the late step covers
    std::vector<int> samples;  // written while it was late, counts after the last on-time one
    double travel;            // [m] of the late step
    double speed;             // [m/s] of the late step's sample
    int overflows;
  };
  // 3 mm a period (1.5 m/s) before, 1 count a millimetre. An overflow stands for the last
  // period's travel in each period covered.
  const std::vector<Case> cases = {
      {"one sample, three periods late", 3, {9}, 0.009, 1.5, 0},
      {"three samples piled up", 3, {3, 6, 9}, 0.009, 1.5, 0},
      {"ten periods, ten samples", 10, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30}, 0.030, 1.5, 0},
      {"at the greatest speed for three periods", 3, {12}, 0.012, 2.0, 0},
      {"beyond it: an overflow", 3, {13}, 0.009, 1.5, 1},
      {"on time, beyond one period's travel", 1, {9}, 0.003, 1.5, 1},
      {"a quarter period late is on time", 1, {3}, 0.003, 1.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    rig.Edit([](ConveyorPara& p) { p.counts_per_meter = 1000.0; });
    rig.Build();
    ASSERT_TRUE(rig.Start());
    rig.Run(1, 0);
    Marker(rig, 0.0);
    rig.Run(1, 3);
    const int base = rig.count;
    LogCapture log;
    for (int s : c.samples) rig.hardware.port.write({base + s});
    // A quarter period more where the case says so: the step began late within its period.
    const double quarter = c.late_periods == 1 && c.overflows == 0 ? 0.25 : 0.0;
    rig.executor->now_us += static_cast<int64_t>((c.late_periods + quarter) * ConveyorRig::kPeriod * 1e6);
    rig.executor->getActivity()->execute();
    EXPECT_NEAR(rig.Motion().position, 0.003 + c.travel, 1e-12);
    ASSERT_TRUE(rig.executor->WaitNotesHandled(std::chrono::seconds(5)));  // logged off the cycle
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Using last sample offset "), c.overflows);
    // The speed filter's mean over its window: its samples summed, the others zero.
    EXPECT_NEAR(rig.Motion().speed * ConveyorExecutor::kSpeedFilterWindow, 1.5 + c.speed, 1e-9);
    // The cycles after it are on time again.
    rig.count = base + c.samples.back();
    rig.Run(1, 3);
    EXPECT_NEAR(rig.Motion().position, 0.003 + c.travel + 0.003, 1e-12);
  }
}

TEST(ConveyorEncoder, SpeedIsTheMeanOfTheLast1500Samples) {
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(750, 2);  // 1 m/s for half the window
  EXPECT_NEAR(rig.Motion().speed, 0.5, 1e-9);
  rig.Run(750, 2);
  EXPECT_NEAR(rig.Motion().speed, 1.0, 1e-9);
  rig.Run(750, 1);
  EXPECT_NEAR(rig.Motion().speed, 0.75, 1e-9);
  // A stop shows no speed, a restart does not clear the window.
  rig.executor->Deactive();
  EXPECT_EQ(rig.Motion().speed, 0.0);
  ASSERT_TRUE(rig.executor->Active());
  rig.Run(1, 0);
  rig.Run(1, 1);
  EXPECT_GT(rig.Motion().speed, 0.5);
}

TEST(ConveyorStart, RefusalsEventsAndTheSymbol) {
  ConveyorRig rig;
  rig.Build();
  SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
  // No movable work object on this conveyor.
  rig.ConveyorWobj().movable = false;
  EXPECT_FALSE(rig.executor->Active());
  EXPECT_FALSE(rig.SymbolActive());
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38202:21:belt"});
  rig.ConveyorWobj().movable = true;
  // No camera.
  rig.Edit([](ConveyorPara& p) { p.camera_input_port = p.camera_output_port = 1; });
  SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
  rig.executor->ReinitConveyorVisionInterface();
  EXPECT_FALSE(rig.executor->Active());
  EXPECT_FALSE(rig.SymbolActive());
  EXPECT_EQ(rig.Alarms(), (std::vector<std::string>{"13017:1:ConveyorCamera:belt", "38201:21:belt"}));
  rig.Edit([&](ConveyorPara& p) { p.camera_input_port = p.camera_output_port = rig.camera.Port(); });
  rig.executor->ReinitConveyorVisionInterface();
  // Started: once; stopped: once.
  ASSERT_TRUE(rig.Start());
  EXPECT_TRUE(rig.executor->Active());
  EXPECT_EQ(rig.Alarms(), (std::vector<std::string>{"13016:0:ConveyorCamera:belt", "38205:21:belt"}));
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 0);
  EXPECT_TRUE(rig.executor->Deactive());
  EXPECT_TRUE(rig.executor->Deactive());
  EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38206:21:belt"});
  EXPECT_TRUE(rig.executor->ReConfigure()) << "a stopped executor is left alone";
  EXPECT_FALSE(rig.executor->isRunning());
}

// The cycle stops the executor when the camera link drops or its work object leaves the
// conveyor; the conveyor symbol is marked stopped.
// The pendant's listing of the objects logs them after it has let go of the object lock: a
// log slow to take its lines (held here as a stalled disk would hold it) holds no cycle of
// the moving belt.
TEST(ConveyorCycle, AListingLoggedSlowlyHoldsNoCycle) {
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(5, 1);
  ASSERT_TRUE(rig.executor->isRunning());
  varnos::test::HeldLog log("List all conveyor object");
  auto listing = std::async(std::launch::async, [&] { rig.executor->ListAllObjects(); });
  ASSERT_TRUE(log.WaitFor("List all conveyor object", 5000ms));
  auto cycle = std::async(std::launch::async, [&] { rig.Run(3, 1); });
  EXPECT_EQ(std::future_status::ready, cycle.wait_for(2s)) << "the cycle waited for the listing's log";
  log.Release();
  listing.get();
  cycle.get();
  EXPECT_TRUE(log.WaitFor("End of conveyor object", 5000ms));
  EXPECT_TRUE(rig.executor->isRunning());
}

TEST(ConveyorCycle, StopsWhenTheCameraOrTheWorkObjectIsLost) {
  for (const char* loss : {"camera", "work object", "renamed"}) {
    SCOPED_TRACE(loss);
    ConveyorRig rig;
    rig.Build();
    ASSERT_TRUE(rig.Start());
    SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
    rig.Alarms();
    rig.Run(5, 1);
    ASSERT_TRUE(rig.executor->isRunning());
    if (std::string(loss) == "camera") {
      rig.camera.StopListening();
      rig.camera.CloseClient();
    } else if (std::string(loss) == "work object") {
      rig.ConveyorWobj().movable = false;
    } else {
      rig.Edit([](ConveyorPara& p) { std::strcpy(p.name, "other"); });
    }
    // The check fails in one cycle; the executor is stopped off the cycle.
    EXPECT_TRUE(varnos::test::WaitFor(
        [&] {
          rig.Run(1, 1);
          return !rig.executor->isRunning();
        },
        5000ms));
    EXPECT_FALSE(rig.executor->isRunning());
    EXPECT_FALSE(rig.SymbolActive());
    EXPECT_EQ(rig.Alarms(), std::vector<std::string>{std::string("50308:21:") +
                                                      (std::string(loss) == "renamed" ? "other" : "belt")});
  }
}

TEST(ConveyorCalibration, CountsWithoutTriggeringOrMovingObjects) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) { p.camera_field_width = 0.01; });
  rig.Build();
  EXPECT_TRUE(rig.executor->OnCalibrateStart());
  ASSERT_TRUE(rig.camera.Accept());
  EXPECT_TRUE(rig.SymbolActive());
  Marker(rig, 0.3);
  rig.Run(1, 0);
  rig.Run(20, 2);
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 40);
  EXPECT_EQ(rig.Motion().position, 0.3) << "the queue stands still";
  EXPECT_TRUE(rig.NothingArrives()) << "no camera trigger";
  std::vector<conveyor::WobjPosInfo> result(1);
  EXPECT_TRUE(rig.executor->OnCameraDataRecv(result)) << "results are ignored";
  // Leaving calibration restarts: the total starts again, triggers come.
  EXPECT_TRUE(rig.executor->ResetConveyor());
  EXPECT_EQ(rig.executor->GetEncoderOffset(), 0);
  rig.Run(1, 0);
  rig.Run(3, 2);
  EXPECT_TRUE(rig.CaptureArrives());
}

// Settings changed under the running executor reach it only when it restarts, read whole
// under the settings' lock.
TEST(ConveyorSettings, ARunningExecutorKeepsItsCopyUntilItRestarts) {
  ConveyorRig rig;
  rig.Build(false, 0, true);  // on its own thread
  ASSERT_TRUE(rig.Start());
  rig.Edit([](ConveyorPara& p) {
    p.counts_per_meter = 500.0;
    p.max_tracking_distance = 0.001;
  });
  Marker(rig, 0.0);
  // One count per cycle of the executor: counts piling up behind a late cycle would read
  // as a jump beyond the conveyor's speed (an overflow, skipped).
  const auto counted = [&](int n) {
    for (int written = 0; written < 1000; ++written) {
      if (rig.executor->GetEncoderOffset() >= n) return true;
      rig.hardware.port.write({rig.count++});
      if (!rig.executor->cycles.Wait(1)) return false;
    }
    return false;
  };
  ASSERT_TRUE(counted(5));
  // The old copy: a count is a millimetre, and the object tracks beyond 1 mm.
  EXPECT_NEAR(rig.Motion().position * 1000.0, rig.executor->GetEncoderOffset(), 1.0);
  ASSERT_TRUE(rig.executor->ReConfigure());
  EXPECT_TRUE(rig.executor->isRunning());
  Marker(rig, 0.0005);
  ASSERT_TRUE(counted(1));
  EXPECT_TRUE(varnos::test::WaitFor([&] { return rig.Motion().position == 0.0; }, 5000ms))
      << "restarted: two millimetres a count, expired past 1 mm";
}

}  // namespace
