// The conveyor's cycle allocates and frees nothing: not with the belt moving its objects,
// nor in a cycle that triggers the camera (or, in simulation, stands for it), takes a
// program's synchro point, finds its work object lost or takes an object off the queue.
// What needs the heap (the message to the camera, the simulated result, the synchro
// point's object, the stop, freeing what left the queue) is done on other threads, and
// each is done afterwards. Nor does a thread that holds the object lock, which the cycle
// takes every period, allocate or free while it holds it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include "compiler/system_symbol_manager.h"
#include "support/alloc_counter.h"
#include "support/conveyor_rig.h"
#include "support/held_log.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using varnos::test::ConveyorRig;
using varnos::test::CountHeapCalls;
using varnos::test::HeapCalls;
using varnos::test::HeapGate;
using varnos::test::LogCapture;
using varnos::test::StepBesideHeldLog;

// Heap calls of one cycle that moves the belt by `counts`, on the calling thread.
HeapCalls CountedCycle(ConveyorRig& rig, int counts) {
  rig.count += counts;
  rig.hardware.port.write({rig.count});
  rig.executor->now_us += static_cast<int64_t>(ConveyorRig::kPeriod * 1e6);
  return CountHeapCalls([&] { rig.executor->getActivity()->execute(); });
}

// A located object queued at `offset`; only the queue keeps it.
boost::weak_ptr<ConveyorObject> Queued(ConveyorRig& rig, double offset, const std::string& code = "box") {
  return rig.Queue(1, offset, code);
}

// The executor built and started, its camera's field `field` [m] wide, without a delay.
void StartRig(ConveyorRig& rig, double field, bool simulation = false) {
  rig.Edit([&](ConveyorPara& p) {
    p.camera_delay_s = 0.0;
    p.camera_field_width = field;
  });
  rig.Build(simulation);
  ASSERT_TRUE(rig.Start());
}

// The objects the executor lists.
int Listed(ConveyorRig& rig) {
  LogCapture log;
  rig.executor->ListAllObjects();
  for (int n = 0; n <= ConveyorExecutor::kMaxObjects; ++n) {
    if (log.Count(google::GLOG_INFO, "Object num:" + std::to_string(n)) == 1) return n;
  }
  return -1;
}

// Restarts the executor with objects leaving the queue past `distance` [m].
void TrackUpTo(ConveyorRig& rig, double distance) {
  rig.Edit([&](ConveyorPara& p) { p.max_tracking_distance = distance; });
  ASSERT_TRUE(rig.executor->ReConfigure());
  rig.Run(1, 0);
}

TEST(ConveyorCycleAllocations, TheCycleAllocatesNothing) {
  boost::weak_ptr<ConveyorObject> leaving;  // the object that leaves the queue, where one does
  std::unique_ptr<varnos::test::HeldLog> held;  // keeps the thread "conveyor_notes" busy, where one does
  struct Case {
    const char* what;
    bool simulation;
    double field;                                 // camera field width [m]
    std::function<void(ConveyorRig&)> prepare;    // before the counted cycles
    int cycles;                                   // counted, 1 mm each
    std::function<void(ConveyorRig&)> check;      // what they did, afterwards
  };
  const std::vector<Case> cases = {
      {"the belt moving its objects", false, 100.0,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.executor->TriggerSynchropoint();
         rig.Run(1, 1);
         rig.Run(1, 1);
       },
       3, [](ConveyorRig& rig) { EXPECT_NEAR(rig.Motion().position, 0.001 - 0.2 + 0.004, 1e-12); }},
      {"a camera trigger", false, 0.004,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.Run(3, 1);
         ASSERT_TRUE(rig.CaptureArrives());  // the first one
       },
       3, [](ConveyorRig& rig) { EXPECT_TRUE(rig.CaptureArrives()); }},
      {"a synchro point", false, 100.0,
       [](ConveyorRig& rig) {
         rig.Run(1, 0);
         rig.executor->TriggerSynchropoint();
         rig.Run(1, 1);
         rig.Run(50, 1);
         rig.Alarms();
         rig.executor->TriggerSynchropoint();  // 51 mm behind the first one
       },
       1, [](ConveyorRig& rig) {
         EXPECT_TRUE(rig.Alarms().empty()) << "not too close";
         EXPECT_NEAR(rig.Motion().position, 0.001 - 0.2 + 0.051, 1e-12) << "the first object moved on";
         LogCapture log;
         rig.executor->ListAllObjects();
         EXPECT_EQ(log.Count(google::GLOG_INFO, "Object num:2"), 1) << "the synchro point's object behind it";
       }},
      {"a simulated camera trigger", true, 0.004,
       [](ConveyorRig& rig) { rig.Run(1, 0); },
       3, [](ConveyorRig& rig) { EXPECT_NEAR(rig.Motion().position, -0.311295, 1e-12) << "the simulated object"; }},
      {"a lost work object", false, 100.0,
       [](ConveyorRig& rig) {
         SystemSymbolManager::Instance()->OnConveyorStart(ConveyorRig::kConveyorId);
         rig.Run(5, 1);
         rig.Alarms();
         rig.ConveyorWobj().movable = false;
       },
       2, [](ConveyorRig& rig) {
         EXPECT_TRUE(varnos::test::WaitFor([&] { return !rig.executor->isRunning(); }, 5000ms));
         EXPECT_FALSE(rig.SymbolActive());
         EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"50308:21:belt"});
       }},
      {"an object passing the maximum tracking distance", false, 100.0,
       [&](ConveyorRig& rig) {
         TrackUpTo(rig, 0.0025);
         leaving = Queued(rig, 0.0);
       },
       3, [&](ConveyorRig& rig) {  // it left in the third cycle, at 3 mm
         EXPECT_TRUE(leaving.expired()) << "freed, by another thread";
         EXPECT_EQ(Listed(rig), 0);
       }},
      {"a connected object passing the maximum tracking distance", false, 100.0,
       [&](ConveyorRig& rig) {
         TrackUpTo(rig, 0.3025);
         leaving = Queued(rig, 0.3);
         ASSERT_EQ(rig.executor->WaitWobj(), 3);
       },
       3, [&](ConveyorRig& rig) {
         EXPECT_TRUE(leaving.expired()) << "freed, by another thread";
         EXPECT_EQ(Listed(rig), 0);
         EXPECT_FALSE(rig.executor->IsObjectReady());
         EXPECT_FALSE(rig.executor->GetConveyorCoordWobjDesc()) << "the moving work object went with it";
         leaving = Queued(rig, 0.3);
         EXPECT_EQ(rig.executor->WaitWobj(), 3) << "the next one is connected";
       }},
      {"an object leaving while the notes ring is full", false, 100.0,
       [&](ConveyorRig& rig) {
         TrackUpTo(rig, 0.0025);
         CountedCycle(rig, 1);
         held.reset(new varnos::test::HeldLog("over flow"));
         // Each reading too far for one period is a note: the first one holds the notes
         // thread in the log, the others fill its ring (the belt moves on by the last
         // travel, 1 mm).
         CountedCycle(rig, 10);
         ASSERT_TRUE(held->WaitFor("over flow", 5000ms));
         for (int k = 0; k < 20; ++k) CountedCycle(rig, 10);
         leaving = Queued(rig, 0.0);
       },
       3, [&](ConveyorRig& rig) {
         rig.Run(1, 1);  // asks again
         ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
         EXPECT_TRUE(leaving.expired()) << "freed, by another thread";
         EXPECT_EQ(Listed(rig), 0);
       }},
      {"a dropped object", false, 100.0,
       [&](ConveyorRig& rig) {
         rig.Run(1, 0);
         leaving = Queued(rig, 0.3);
         ASSERT_EQ(rig.executor->WaitWobj(), 3);
         ASSERT_TRUE(rig.executor->DropWobj());
       },
       1, [&](ConveyorRig& rig) {
         EXPECT_TRUE(leaving.expired()) << "freed, by another thread";
         EXPECT_EQ(Listed(rig), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    ASSERT_NO_FATAL_FAILURE(StartRig(rig, c.field, c.simulation));
    c.prepare(rig);
    for (int k = 0; k < c.cycles; ++k) {
      const HeapCalls calls = CountedCycle(rig, 1);
      EXPECT_EQ(calls.allocations, 0) << "cycle " << k;
      EXPECT_EQ(calls.frees, 0) << "cycle " << k;
      // What the cycle handed on is carried out before the next, as within a period (where
      // the notes thread is not held on purpose): a trigger's travel counts from its send.
      if (!held) ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    }
    held.reset();
    ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    c.check(rig);
  }
}

// Each heap call of a holder of the object lock is held while a cycle steps beside it: the
// cycle, which takes the lock, comes back every time. A holder that allocated or freed
// under the lock would keep the cycle waiting as long as the heap kept it.
TEST(ConveyorCycleAllocations, NoHolderOfTheObjectLockUsesTheHeapUnderIt) {
  const std::string code = "an identifier longer than a short string holds";
  struct Case {
    const char* what;
    double field;                               // camera field width [m]
    std::function<void(ConveyorRig&)> prepare;  // the belt stands still afterwards
    std::function<void(ConveyorRig&)> call;     // on a thread whose heap calls are held
    std::function<void(ConveyorRig&)> check;    // afterwards
  };
  const auto connected = [&](ConveyorRig& rig) {
    Queued(rig, 0.3, code);
    ASSERT_EQ(rig.executor->WaitWobj(), 3);
  };
  const std::vector<Case> cases = {
      {"the camera intake", 0.004,
       [](ConveyorRig& rig) {
         rig.Run(3, 1);
         ASSERT_TRUE(rig.CaptureArrives());  // its capture record waits
       },
       [&](ConveyorRig& rig) {
         std::vector<conveyor::WobjPosInfo> positions(2);
         positions[0].x = 500.0;
         positions[0].id = code;
         positions[1].x = 501.0;  // refused: too close behind the first
         positions[1].id = "seen again";
         rig.executor->OnCameraDataRecv(positions);
       },
       [](ConveyorRig& rig) {
         EXPECT_EQ(Listed(rig), 1);
         EXPECT_EQ(rig.Alarms(), std::vector<std::string>{"38204:21:belt"});
       }},
      {"the listing", 100.0, [&](ConveyorRig& rig) { Queued(rig, 0.3, code); },
       [](ConveyorRig& rig) { rig.executor->ListAllObjects(); }, [](ConveyorRig&) {}},
      {"the connection", 100.0, [&](ConveyorRig& rig) { Queued(rig, 0.3, code); },
       [](ConveyorRig& rig) { EXPECT_EQ(rig.executor->WaitWobj(), 3); },
       [](ConveyorRig& rig) { EXPECT_TRUE(rig.executor->IsObjectReady()); }},
      {"the moving work object", 100.0, connected,
       [](ConveyorRig& rig) { EXPECT_TRUE(rig.executor->GetConveyorCoordWobjDesc()); }, [](ConveyorRig&) {}},
      {"the connected object's identifier", 100.0, connected,
       [&](ConveyorRig& rig) { EXPECT_EQ(rig.executor->GetConnectedObjIdentifer(), code); }, [](ConveyorRig&) {}},
      {"the drop", 100.0, connected, [](ConveyorRig& rig) { EXPECT_TRUE(rig.executor->DropWobj()); },
       [](ConveyorRig& rig) { EXPECT_FALSE(rig.executor->GetConveyorCoordWobjDesc()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConveyorRig rig;
    ASSERT_NO_FATAL_FAILURE(StartRig(rig, c.field));
    rig.Run(1, 0);
    c.prepare(rig);
    rig.Alarms();
    HeapGate gate;
    std::thread holder([&] {
      gate.HoldThisThread();
      c.call(rig);
      gate.StopHolding();
    });
    int held = 0;
    int waited = 0;
    while (gate.WaitHeld(5s)) {
      ++held;
      // A cycle that moves the belt: it takes the object lock.
      StepBesideHeldLog beside([&] { gate.Pass(); },
                               [&] {
                                 rig.count += 1;
                                 rig.hardware.port.write({rig.count});
                                 rig.executor->now_us += static_cast<int64_t>(ConveyorRig::kPeriod * 1e6);
                                 rig.executor->getActivity()->execute();
                               });
      if (!beside.Returned()) {
        ++waited;
        gate.Open();  // the rest go through: one is enough to tell
      }
    }
    holder.join();
    EXPECT_GT(held, 0) << "the call used the heap";
    EXPECT_EQ(waited, 0) << "the cycle waited for a heap call made under the object lock";
    ASSERT_TRUE(rig.executor->WaitNotesHandled(5s));
    c.check(rig);
  }
}

}  // namespace
