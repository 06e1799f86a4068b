// The planner's stops of the look-ahead from inside the hardware cycle: the planner's step
// asks for the stop and goes on while the look-ahead's step is held in the middle of a
// sample; the look-ahead reads as stopped at once, carries the stop out in its own next
// step (where the trajectories made before the request and waiting for it are let go, and
// one asked for after it is kept), and the point its held step still writes never reaches
// the next motion.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <rtt/Attribute.hpp>
#include <rtt/OperationCaller.hpp>

#include "scripted_trajectory.h"
#include "support/held_call.h"
#include "support/motion_chain.h"
#include "support/wait.h"

namespace varnos {
namespace test {
namespace {

constexpr double kPeriod = 0.002;

// A scripted move whose next sample, once armed, runs `hold` first (inside the
// look-ahead's step).
class HeldMove : public ScriptedTrajectory {
 public:
  HeldMove(const KDL::JntArray& start, const KDL::JntArray& dir, int line) : ScriptedTrajectory(start, dir, 0.2, line) {}
  void Arm(std::function<void()> hold) { m_hold = std::move(hold); }
  int SamplePathPoint(Planning::PathSamplerNew* sampler, double s, const Planning::MgPathPoint& last, bool first,
                      Planning::MgPathPoint& out) override {
    if (m_hold) std::exchange(m_hold, nullptr)();
    return ScriptedTrajectory::SamplePathPoint(sampler, s, last, first, out);
  }

 private:
  std::function<void()> m_hold;
};

// One step of the look-ahead on a thread of its own (its real-time thread in the
// controller).
class LookaheadStep {
 public:
  explicit LookaheadStep(MotionChain& chain) : m_thread([&chain] { chain.lookahead->getActivity()->execute(); }) {}
  ~LookaheadStep() {
    if (m_thread.joinable()) m_thread.join();
  }
  void Join() { m_thread.join(); }

 private:
  std::thread m_thread;
};

// How the planner's step stops the look-ahead, and where that leaves the planner.
struct StopCase {
  const char* name;
  std::function<void(MotionChain&)> ask;  // before the planner's step
  int state;                              // the planner's state after it
  std::vector<std::string> alarms;
};

void SendToPlanner(MotionChain& chain, const char* operation) {
  RTT::OperationCaller<void()> op(chain.planner->getOperation(operation));
  op.send();  // carried out in the planner's next step, before its cycle
}

// A started chain whose planner took a move that the look-ahead's step (on a thread of its
// own) is held in, in its first sample.
struct HeldMoveChain {
  explicit HeldMoveChain(std::chrono::milliseconds hold)
      : robot(MakeDefaultSixAxisRobot()), chain(*robot, kPeriod), dir(6), held(hold) {
    dir(1) = 1.0;
  }
  void StartHeld() {
    MotionPlanner& planner = *chain.planner;
    ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
    stopped = boost::make_shared<HeldMove>(robot->home, dir, 3);
    stopped->Arm(held.Hook());
    chain.Write(stopped);
    ASSERT_TRUE(planner.StartMove());
    chain.hardware.Cycle(planner);
    ASSERT_EQ(MotionPlanner::kPreparing, planner.State());
    step = std::make_unique<LookaheadStep>(chain);
    ASSERT_TRUE(WaitUntil([&] { return held.Entered() == 1; }));
  }
  // Once started again: the next motion takes its own points only.
  void ExpectOnlyPointsOf(const boost::shared_ptr<ScriptedTrajectory>& next) {
    MotionPlanner& planner = *chain.planner;
    chain.RunUntil([&] { return planner.GetSampledPointNum() >= 10; }, 50);
    ASSERT_GE(planner.GetSampledPointNum(), 10);
    for (const Planning::PathSegmentNew& seg : planner.Segments()) {
      EXPECT_EQ(next.get(), seg.m_trajectory.get()) << "a segment of line " << seg.m_trajectory->GetLineNum();
    }
  }

  decltype(MakeDefaultSixAxisRobot()) robot;
  MotionChain chain;
  KDL::JntArray dir;
  boost::shared_ptr<HeldMove> stopped;
  HeldCall held;
  std::unique_ptr<LookaheadStep> step;  // last: it ends before what its thread uses
};

const StopCase kCases[] = {
    {"StopMove", [](MotionChain& c) { SendToPlanner(c, "StopMove"); }, MotionPlanner::kStopping, {}},
    {"QuickStopMove", [](MotionChain& c) { SendToPlanner(c, "QuickStopMove"); }, MotionPlanner::kStopping, {}},
    {"EStopMove", [](MotionChain& c) { SendToPlanner(c, "EStopMove"); }, MotionPlanner::kInit, {}},
    // The look-ahead's sampling fails: the planner's cycle reports it and stops the look-ahead.
    {"LookaheadError",
     [](MotionChain& c) {
       RTT::Attribute<std::string>(c.lookahead->getAttribute("error_code")).set("50080");
       c.lookahead->error();
     },
     MotionPlanner::kError,
     {"50080"}},
};

TEST(StopHandshake, PlannerStepAsksTheStopAndGoesOnWhileTheLookaheadStepIsHeld) {
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    HeldMoveChain rig(std::chrono::seconds(3));
    ASSERT_NO_FATAL_FAILURE(rig.StartHeld());
    auto& robot = rig.robot;
    MotionChain& chain = rig.chain;
    MotionPlanner& planner = *chain.planner;
    const KDL::JntArray& dir = rig.dir;
    HeldCall& held = rig.held;
    // A move that waits for the look-ahead meanwhile.
    chain.Write(boost::make_shared<ScriptedTrajectory>(robot->home, dir, 0.2, 4));
    const unsigned long long taken = chain.lookahead->GetTakenTrajNum();
    c.ask(chain);
    chain.hardware.Cycle(planner);
    // The planner's step is over while the look-ahead's is still held.
    EXPECT_EQ(0, held.Ended());
    EXPECT_EQ(c.state, planner.State());
    EXPECT_FALSE(chain.lookahead->isRunning());
    EXPECT_FALSE(chain.lookahead->inRunTimeError());
    EXPECT_EQ(RTT::base::TaskCore::Stopped, chain.lookahead->getTaskState());
    EXPECT_EQ(c.alarms, chain.alarms.Codes());
    // The stop is not carried out in the hardware cycle: the look-ahead still holds its
    // queue and the move that waits.
    EXPECT_EQ(1, chain.lookahead->GetLeftTrajNum());
    EXPECT_EQ(taken, chain.lookahead->GetTakenTrajNum());

    // Let go, the held step writes the point it sampled; the look-ahead's next step carries
    // the stop out and lets go of its queue and of the move that waited.
    held.Release();
    rig.step->Join();
    // The next move, asked for after the stop and before the look-ahead carries it out, is
    // the next motion's (a reset of the planner in error lets go of what came before it).
    auto next = boost::make_shared<ScriptedTrajectory>(robot->home, dir, 0.2, 5);
    if (c.state != MotionPlanner::kError) chain.Write(next);
    if (c.state == MotionPlanner::kInit) {
      // A start asked for before the stop is carried out follows it in a later cycle.
      ASSERT_TRUE(planner.StartMove());
      EXPECT_FALSE(chain.lookahead->isRunning());
    }
    LookaheadStep stop_step(chain);
    stop_step.Join();
    EXPECT_FALSE(chain.lookahead->StopUnderWay());
    EXPECT_EQ(0, chain.lookahead->GetLeftTrajNum());
    EXPECT_EQ(taken + 1, chain.lookahead->GetTakenTrajNum());
    if (c.state == MotionPlanner::kInit) {
      chain.hardware.Cycle(planner);
      EXPECT_TRUE(chain.lookahead->isRunning());
      EXPECT_EQ(MotionPlanner::kPreparing, planner.State());
    } else {
      if (c.state == MotionPlanner::kError) {
        chain.Cycle();
        EXPECT_EQ(MotionPlanner::kError, planner.State());
        planner.ResetMove();
      } else {
        chain.Cycle();  // the stopping state ends with the look-ahead stopped
      }
      ASSERT_EQ(MotionPlanner::kInit, planner.State());
      if (c.state == MotionPlanner::kError) chain.Write(next);
      ASSERT_TRUE(planner.StartMove());
    }

    ASSERT_NO_FATAL_FAILURE(rig.ExpectOnlyPointsOf(next));
    EXPECT_EQ(c.alarms, chain.alarms.Codes());
  }
}

// A start from another thread (the simple-message server's, after the planner's step asked
// the stop) while the look-ahead's step is held: it gives up within its bound and starts
// nothing; the stop stays asked for, so that the look-ahead reads as stopped and its next
// step carries the stop out instead of sampling the stopped motion; a start after that
// starts, and the next motion takes its own points only.
// A start from another thread that waits for the stop the look-ahead's step carries out,
// held off its CPU while it holds the wait's lock (here: held there): the step that carries
// the stop out does not wait for it, and the waiter still learns of the stop, well within
// its time-out, once it goes on.
TEST(StopHandshake, TheStepThatCarriesAStopOutWaitsForNoWaiterHeldInItsLock) {
  auto robot = MakeDefaultSixAxisRobot();
  MotionChain chain(*robot, kPeriod);
  ASSERT_TRUE(chain.ConfigureAndStart(robot->Measured(robot->home)));
  PathLookahead& lookahead = *chain.lookahead;
  ASSERT_TRUE(lookahead.start());
  ASSERT_TRUE(lookahead.RequestStop());
  ASSERT_TRUE(lookahead.StopUnderWay());
  HeldCall held(std::chrono::seconds(10));
  lookahead.SetStopWaitSeam(held.Hook());
  auto waiter = std::async(std::launch::async, [&] { return lookahead.WaitStopCarriedOut(5.0); });
  ASSERT_TRUE(WaitUntil([&] { return held.Entered() == 1; }));

  auto step = std::async(std::launch::async, [&] { lookahead.getActivity()->execute(); });
  const bool returned = step.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  const bool carried_while_held = !lookahead.StopUnderWay();
  const auto released = std::chrono::steady_clock::now();
  held.Release();
  step.get();
  EXPECT_TRUE(returned) << "the step waited for the waiter's lock";
  EXPECT_TRUE(carried_while_held);
  EXPECT_TRUE(waiter.get());
  const std::chrono::duration<double> woke = std::chrono::steady_clock::now() - released;
  EXPECT_LT(woke.count(), 2.0) << "the waiter slept to its time-out";
  EXPECT_EQ(RTT::base::TaskCore::Stopped, lookahead.getTaskState());
  lookahead.SetStopWaitSeam(nullptr);
}

TEST(StopHandshake, StartFromAnotherThreadGivesUpWithinItsBoundWhileTheLookaheadStepIsHeld) {
  HeldMoveChain rig(std::chrono::seconds(10));
  ASSERT_NO_FATAL_FAILURE(rig.StartHeld());
  auto& robot = rig.robot;
  MotionChain& chain = rig.chain;
  MotionPlanner& planner = *chain.planner;
  HeldCall& held = rig.held;
  SendToPlanner(chain, "StopMove");
  chain.hardware.Cycle(planner);
  ASSERT_TRUE(chain.lookahead->StopUnderWay());

  RTT::OperationCaller<bool()> start(chain.lookahead->getOperation("start"));
  const auto asked = std::chrono::steady_clock::now();
  const bool started = start();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked;
  EXPECT_FALSE(started);
  // Its bound, and the stop's own time-out where that is longer (the stop waits for the
  // held step), with a margin for a loaded machine.
  const double bound = std::max(PathLookahead::kStopCarryTimeout,
                                chain.lookahead->getActivity()->thread()->getStopTimeout());
  EXPECT_LE(took.count(), bound + 1.0);
  EXPECT_EQ(0, held.Ended());
  EXPECT_TRUE(chain.lookahead->StopUnderWay());
  EXPECT_FALSE(chain.lookahead->isRunning());
  EXPECT_EQ(RTT::base::TaskCore::Stopped, chain.lookahead->getTaskState());

  held.Release();
  rig.step->Join();
  LookaheadStep stop_step(chain);
  stop_step.Join();
  EXPECT_FALSE(chain.lookahead->StopUnderWay());
  EXPECT_EQ(0, chain.lookahead->GetLeftTrajNum());
  EXPECT_EQ(RTT::base::TaskCore::Stopped, chain.lookahead->getTaskState());
  chain.Cycle();  // the planner's stopping state ends with the look-ahead stopped
  ASSERT_EQ(MotionPlanner::kInit, planner.State());

  EXPECT_TRUE(start());
  EXPECT_TRUE(chain.lookahead->isRunning());
  auto next = boost::make_shared<ScriptedTrajectory>(robot->home, rig.dir, 0.2, 5);
  chain.Write(next);
  ASSERT_TRUE(planner.StartMove());
  ASSERT_NO_FATAL_FAILURE(rig.ExpectOnlyPointsOf(next));
  EXPECT_TRUE(chain.alarms.Codes().empty());
}

}  // namespace
}  // namespace test
}  // namespace varnos
