// The conveyor's cycle neither logs nor waits for a log: it counts what it has to tell and
// hands it to a thread of its own (a lasting lack of encoder counts once per spell), and
// the camera thread logs its results after it lets go of the object lock the cycle takes.
// A log that does not drain (a stalled disk) holds only the threads that write to it. Nor
// does the cycle wait for a lock an ordinary thread holds: the camera's, the symbols', a
// synchro point caller's; what needs one is done on a thread of the executor's own.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/system_symbol_manager.h"
#include "support/conveyor_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using varnos::test::ConveyorRig;
using varnos::test::HeldLog;
using varnos::test::LogCapture;
using varnos::test::StepBesideHeldLog;

// The next cycle's sample: the belt moves by `counts`.
void NextSample(ConveyorRig& rig, int counts) {
  rig.count += counts;
  rig.hardware.port.write({rig.count});
  rig.executor->now_us += static_cast<int64_t>(ConveyorRig::kPeriod * 1e6);
}

// Runs one cycle of the executor on a thread of its own; whether it ended within a second.
bool CycleEndsAtOnce(ConveyorRig& rig) {
  std::atomic<bool> ended{false};
  std::thread cycle([&] {
    rig.executor->getActivity()->execute();
    ended = true;
  });
  const bool at_once = varnos::test::WaitUntil([&] { return ended.load(); }, 1.0);
  cycle.join();
  return at_once;
}

TEST(ConveyorCycleNotes, AMissingCountIsToldOffTheCycleOncePerSpell) {
  struct Case {
    const char* what;
    bool write;               // a sample is written (else none comes)
    std::vector<int> sample;  // this conveyor's count is the second one
    const char* line;
  };
  const Case cases[] = {{"no sample", false, {}, "No encoder value recv [NoData]"},
                        {"a sample without the count", true, {100}, "none at index 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    rig.Build(false, 1);
    ASSERT_TRUE(rig.Start());
    // Where nothing was ever written, every read is NoData.
    if (c.write) rig.Step({100, 1000});
    LogCapture log;
    {
      HeldLog held(c.line, 3s);
      if (c.write) rig.hardware.port.write(c.sample);
      EXPECT_TRUE(CycleEndsAtOnce(rig)) << "the cycle waited for the log";
      EXPECT_TRUE(held.WaitFor(c.line, 2s)) << "not told at all";
    }
    for (int k = 0; k < 3; ++k) {
      if (c.write) {
        rig.Step(c.sample);
      } else {
        rig.executor->getActivity()->execute();
      }
    }
    ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.line), 1) << "once for the spell";
    EXPECT_EQ(rig.executor->NoDataCycles(), 4u);
    rig.executor->Deactive();
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "No encoder value recv [NoData] in 4 cycles"), 1)
        << "counted, logged at the stop";
  }
}

TEST(ConveyorCycleNotes, ASpellEndsWithTheNextCount) {
  ConveyorRig rig;
  rig.Build(false, 1);
  ASSERT_TRUE(rig.Start());
  LogCapture log;
  for (int spell = 1; spell <= 3; ++spell) {
    rig.Step({100, 1000 + spell});
    rig.Step({100});
    rig.Step({100});
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "none at index 1"), spell);
  }
}

// A synchro point adds its object in the cycle and tells of it off the cycle.
TEST(ConveyorCycleNotes, ASynchroPointIsToldOffTheCycle) {
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.executor->TriggerSynchropoint();
  {
    HeldLog held("OnSynchropoint trigger", 3s);
    rig.hardware.port.write({++rig.count});
    EXPECT_TRUE(CycleEndsAtOnce(rig)) << "the cycle waited for the log";
    EXPECT_TRUE(held.WaitFor("OnSynchropoint trigger", 2s)) << "not told at all";
  }
  EXPECT_TRUE(rig.executor->WaitNotesHandled(5s));
}

// The camera thread places a result under the object lock and logs what it found after
// it. Before, it logged under the lock, and a log that did not drain held the cycle there.
TEST(ConveyorCycleNotes, ACameraResultBeingLoggedDoesNotHoldTheCycle) {
  ConveyorRig rig;
  rig.Edit([](ConveyorPara& p) {
    p.camera_delay_s = 0.0;
    p.camera_field_width = 0.004;  // a trigger every 2 mm
  });
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  rig.Run(3, 1);
  ASSERT_TRUE(rig.CaptureArrives());
  HeldLog held("Camera process time", 3s);
  std::vector<conveyor::WobjPosInfo> positions(1);
  positions[0].id = "A";
  positions[0].x = 500.0;
  positions[0].valid = true;
  std::thread camera([&] { rig.executor->OnCameraDataRecv(positions); });
  ASSERT_TRUE(held.WaitFor("Camera process time", 2s));
  rig.hardware.port.write({++rig.count});  // 1 mm: the objects move, no trigger
  EXPECT_TRUE(CycleEndsAtOnce(rig)) << "the cycle waited for the camera thread's log";
  held.Release();
  camera.join();
  EXPECT_TRUE(rig.WaitForPosition(0.5 + 0.001, 1e-9)) << "the object is on the belt, moved with it";
}

// The camera is triggered from a thread of the executor's own. Before, the cycle sent the
// trigger itself under the camera link's lock, which the link's thread holds while it
// parses a message, logs and hands the result on: a log that did not drain held the cycle.
TEST(ConveyorCycleWaits, ACameraThreadHeldInAMessageHoldsNoTrigger) {
  struct Case {
    const char* what;
    const char* message;  // the camera's answer to the first trigger
    const char* held;     // the line the link's thread is held in
  };
  const Case cases[] = {{"parsing", "A,1,2", "On camera data error, data loss"},
                        {"handing a result on", "A,500,0,0", "Camera process time"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    rig.Edit([](ConveyorPara& p) {
      p.camera_delay_s = 0.0;
      p.camera_field_width = 0.004;  // a trigger every 2 mm
    });
    rig.Build();
    ASSERT_TRUE(rig.Start());
    rig.Run(1, 0);
    rig.Run(3, 1);
    ASSERT_TRUE(rig.CaptureArrives());
    HeldLog held(c.held, 10s);
    rig.Answer(c.message);
    ASSERT_TRUE(held.WaitFor(c.held, 5s));
    NextSample(rig, 3);  // a trigger
    const StepBesideHeldLog step(held, [&] { rig.executor->getActivity()->execute(); });
    EXPECT_TRUE(step.Returned()) << "the cycle waited for the camera link's thread";
    EXPECT_TRUE(rig.CaptureArrives()) << "the trigger went out afterwards";
  }
}

// A program's synchro point reaches the cycle through a flag. Before, the call held a plain
// lock that the cycle took every period: a caller kept off its CPU in the middle of the call
// (here held in its state check) held the cycle.
TEST(ConveyorCycleWaits, ASynchroPointCallerHeldInItsCallHoldsNoCycle) {
  ConveyorRig rig;
  rig.Build();
  ASSERT_TRUE(rig.Start());
  rig.Run(1, 0);
  std::thread caller([&] {
    rig.executor->HoldThisThread();
    rig.executor->TriggerSynchropoint();
  });
  ASSERT_TRUE(rig.executor->GateReached(5s));
  NextSample(rig, 1);
  {
    const StepBesideHeldLog step([&] { rig.executor->OpenGate(); }, [&] { rig.executor->getActivity()->execute(); });
    EXPECT_TRUE(step.Returned()) << "the cycle waited for the synchro point's caller";
  }
  caller.join();
  EXPECT_EQ(rig.Motion().position, 0.0) << "no object before the call has ended";
  rig.Run(1, 2);
  EXPECT_NEAR(rig.Motion().position, 0.002 - 0.2, 1e-12) << "the synchro point's object, made in the next cycle";
}

// A lost camera or work object is found by the cycle; the conveyor symbol is marked stopped
// and the executor stopped on the thread "conveyor_notes". Before, the cycle took the
// symbols' lock itself and ran the stop (whose counts are logged) in the next cycle.
TEST(ConveyorCycleWaits, ALossFoundHoldsNoCycle) {
  const char* const stop_line = "No newest encoder value recv [OldData] in 1 cycles";
  for (const bool symbols : {true, false}) {
    SCOPED_TRACE(symbols ? "the symbols' lock held" : "the stop's log held");
    ConveyorRig rig;
    rig.Build();
    ASSERT_TRUE(rig.Start());
    SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
    rig.Run(5, 1);
    rig.executor->getActivity()->execute();  // no new sample: counted, logged at the stop
    rig.Alarms();
    rig.ConveyorWobj().movable = false;
    LogCapture log;
    {
      std::unique_ptr<HeldLog> held;
      boost::unique_lock<boost::shared_mutex> tables;
      if (symbols) {
        tables = SystemSymbolManager::Instance()->HoldTables();
      } else {
        held.reset(new HeldLog(stop_line, 10s));
      }
      // The cycle that finds the loss and the one after it.
      const StepBesideHeldLog step(
          [&] {
            if (tables.owns_lock()) tables.unlock();
            if (held) held->Release();
          },
          [&] {
            NextSample(rig, 1);
            rig.executor->getActivity()->execute();
            NextSample(rig, 1);
            rig.executor->getActivity()->execute();
          });
      EXPECT_TRUE(step.Returned()) << "the cycle waited";
    }
    EXPECT_TRUE(varnos::test::WaitFor([&] { return !rig.executor->isRunning(); }, 5000ms));
    ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    EXPECT_FALSE(rig.SymbolActive());
    EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50308:21:belt"});
    EXPECT_EQ(log.Count(google::GLOG_WARNING, stop_line), 1);
  }
}

}  // namespace
