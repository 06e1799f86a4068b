// The force control cycle runs in the hardware cycle and shares the algorithm's lock with
// the threads that set it up and read it: program statements, the pendant's and the
// clients' threads, ordinary threads that other programs' real-time load may keep off
// their CPU, or that wait for a stdout nobody drains; and its alarms go out on a thread of
// their own. The cycle still ends within its bound.
// The first test takes CPUs at real-time priority, so the tests run alone.
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "support/force_control_fixture.h"
#include "support/held_call.h"
#include "support/held_caller_load.h"
#include "support/wait.h"

namespace {

using varnos::test::HeldCall;
using varnos::test::HeldCallerRun;
using varnos::test::StepBesideAHeldCaller;

class ForceCycleTest : public varnos::test::ForceControlFixture {};

TEST_F(ForceCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  Build();
  const std::vector<double> raw = world->Raw(q);
  FCUserConfiguration config{};
  int calls = 0;
  const HeldCallerRun run = StepBesideAHeldCaller([&] { rig->Cycle(q, qd, raw); },
                                                  [&] {
                                                    rig->fc->UpdateFCUserConfiguration(config);
                                                    ForceSensorMonitorData data;
                                                    rig->fc->GetForceSensorMonitorData(data);
                                                    ++calls;
                                                  },
                                                  std::chrono::milliseconds(2), std::chrono::seconds(4));
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
  EXPECT_GT(calls, 0);
}

// A stream buffer whose every write waits until the test lets it go (a pipe that is full).
class HeldStreamBuf : public std::streambuf {
 public:
  explicit HeldStreamBuf(HeldCall& held) : m_hook(held.Hook()) {}

 protected:
  int_type overflow(int_type c) override {
    m_hook();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    m_hook();
    return n;
  }

 private:
  std::function<void()> m_hook;
};

// The diagnostic outputs write out after they let the algorithm go. Before, they wrote to
// stdout under the lock, and a stdout that did not drain held the cycle.
TEST_F(ForceCycleTest, AStdoutThatDoesNotDrainDoesNotHoldTheCycle) {
  Build();
  const std::vector<double> raw = world->Raw(q);
  struct Case {
    const char* output;
    void (ForceControlComponent::*write)();
  };
  const Case cases[] = {{"OutputFCState", &ForceControlComponent::OutputFCState},
                        {"OutputCurrentPos", &ForceControlComponent::OutputCurrentPos},
                        {"OutputCurrentPose", &ForceControlComponent::OutputCurrentPose}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    HeldCall held;
    HeldStreamBuf buffer(held);
    std::streambuf* const stdout_buffer = std::cout.rdbuf(&buffer);
    std::thread writer([&] { (rig->fc.get()->*c.write)(); });
    const bool writing = varnos::test::WaitUntil([&] { return held.Entered() > 0; }, 2.0);
    std::atomic<bool> ended{false};
    std::thread cycle([&] {
      rig->Cycle(q, qd, raw);
      ended = true;
    });
    const bool ended_while_held = varnos::test::WaitUntil([&] { return ended.load(); }, 1.0);
    held.Release();
    writer.join();
    cycle.join();
    std::cout.rdbuf(stdout_buffer);
    ASSERT_TRUE(writing);
    EXPECT_TRUE(ended_while_held) << "the cycle waited for the writer's stdout";
  }
}

// A supervision fault's alarm goes out on the component's reporting thread: the cycle that
// finds the fault stops the output and ends while the alarm intake still looks the code up
// (a database that takes its time). Before, the cycle raised the alarm itself and waited.
TEST_F(ForceCycleTest, ACycleThatFindsAFaultDoesNotWaitForTheAlarmIntake) {
  Build();
  ASSERT_TRUE(Calibrate());
  ASSERT_TRUE(Activate(3));
  ASSERT_EQ(Step().size(), 1u);
  HeldCall held;
  {
    std::lock_guard<std::mutex> lock(rig->alarm_world.mutex);
    const std::function<void()> hold = held.Hook();
    rig->alarm_world.on_report = [hold](const std::string&) { hold(); };
  }
  rig->planner.out.write(JntPosCmd(std::vector<double>(3, 0.0), {}));  // shorter than the arm
  rig->Publish(q, qd, world->Raw(q));
  std::atomic<bool> ended{false};
  std::thread cycle([&] {
    rig->fc->update();
    ended = true;
  });
  const bool ended_while_held = varnos::test::WaitUntil([&] { return ended.load(); }, 1.0);
  held.Release();
  cycle.join();
  EXPECT_TRUE(ended_while_held) << "the cycle waited for the alarm intake";
  EXPECT_FALSE(rig->fc->IsOutputEnabled());
  ASSERT_TRUE(rig->fc->WaitReportsHandled(std::chrono::seconds(5)));
  {
    std::lock_guard<std::mutex> lock(rig->alarm_world.mutex);
    rig->alarm_world.on_report = nullptr;
  }
  EXPECT_EQ(held.Entered(), 1);
  EXPECT_EQ(rig->Alarms(), std::vector<std::string>{"41409:25:"});
}

}  // namespace
