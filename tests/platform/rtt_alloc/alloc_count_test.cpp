// Steady-state data flow and slave stepping allocate no memory. This program replaces the
// global allocation functions to count the allocations of the thread under test; being a
// test program of its own, the replacement affects nothing else.
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>
#include <rtt/os/TimeService.hpp>
#include <rtt/os/threads.hpp>

#include "support/counting_allocator.h"

namespace {

constexpr int kAxes = 12;
constexpr int kCycles = 10000;
constexpr int kWarmUpCycles = 10;

struct Trigger {
  int id = 0;
};
// The shape of a joint set-point: positions and torques, plus the triggers due.
typedef std::pair<std::vector<double>, std::vector<boost::shared_ptr<Trigger>>> SetPoint;

// A slave component in the manner of the planner: reads its inputs, calls one of its own
// own-thread operations (run directly inside its step), writes a set-point.
class Planner : public RTT::TaskContext {
 public:
  Planner() : RTT::TaskContext("planner") {
    addPort("traj_in", m_traj_in);
    addPort("state_in", m_state_in);
    addPort("jnt_pos_cmd", m_cmd_out);
    addOperation("Scale", &Planner::Scale, this, RTT::OwnThread);
    m_traj.assign(kAxes, 0.0);
    m_state.assign(kAxes, 0.0);
    m_set_point.first.assign(2 * kAxes, 0.0);
    m_set_point.second.reserve(4);
    // The shape of every set-point: 2n values and one trigger.
    m_cmd_out.setDataSample(SetPoint(std::vector<double>(2 * kAxes, 0.0), {boost::shared_ptr<Trigger>()}));
  }

  bool configureHook() override {
    m_scale = getOperation("Scale");
    return m_scale.ready();
  }

  void updateHook() override {
    while (m_traj_in.read(m_traj, false) == RTT::NewData) ++m_samples;
    m_state_in.read(m_state);  // new or old
    const double factor = m_scale(1.0);
    for (int i = 0; i < kAxes; ++i) {
      m_set_point.first[i] = m_traj[i] * factor;
      m_set_point.first[kAxes + i] = m_state[i];
    }
    m_set_point.second.clear();
    m_set_point.second.push_back(m_trigger);  // within the reserved capacity
    m_stamp = RTT::os::TimeService::Instance()->getTicks();
    m_cmd_out.write(m_set_point);
  }

  double Scale(double x) { return 2.0 * x; }

  RTT::InputPort<std::vector<double>> m_traj_in;
  RTT::InputPort<std::vector<double>> m_state_in;
  RTT::OutputPort<SetPoint> m_cmd_out;
  long m_samples = 0;

 private:
  RTT::OperationCaller<double(double)> m_scale;
  std::vector<double> m_traj;
  std::vector<double> m_state;
  SetPoint m_set_point;
  boost::shared_ptr<Trigger> m_trigger{new Trigger};
  RTT::os::TimeService::ticks m_stamp = 0;
};

TEST(AllocationTest, SteadyStateWriteReadAndStepAllocateNothing) {
  Planner planner;
  planner.setActivity(new RTT::extras::SlaveActivity(0.001));
  ASSERT_TRUE(planner.getActivity()->isRunning());
  ASSERT_TRUE(planner.configure());
  ASSERT_TRUE(planner.start());

  // Look-ahead -> planner: buffer of 30; hardware feedback -> planner: data.
  RTT::OutputPort<std::vector<double>> traj_out("traj_out");
  RTT::OutputPort<std::vector<double>> state_out("state_out");
  traj_out.setDataSample(std::vector<double>(kAxes, 0.0));
  state_out.setDataSample(std::vector<double>(kAxes, 0.0));
  ASSERT_TRUE(traj_out.connectTo(&planner.m_traj_in, RTT::ConnPolicy::buffer(30)));
  ASSERT_TRUE(state_out.connectTo(&planner.m_state_in));

  // Planner -> hardware (buffer of 50) and -> force control (circular buffer of 2, kept
  // full so that it drops samples every cycle).
  RTT::InputPort<SetPoint> hardware_in("hardware_in");
  RTT::InputPort<SetPoint> force_in("force_in");
  ASSERT_TRUE(planner.m_cmd_out.connectTo(&hardware_in, RTT::ConnPolicy::buffer(50)));
  ASSERT_TRUE(planner.m_cmd_out.connectTo(&force_in, RTT::ConnPolicy::circularBuffer(2)));

  std::vector<double> traj(kAxes, 0.5);
  std::vector<double> state(kAxes, 0.25);
  SetPoint received(std::vector<double>(2 * kAxes, 0.0), {});
  received.second.reserve(4);  // the reader's sample is its own to shape
  long hardware_samples = 0;
  long hardware_bad = 0;

  auto cycle = [&](int n) {
    traj[0] = n;
    traj_out.write(traj);
    traj_out.write(traj);  // two per cycle, as the look-ahead runs faster
    state[0] = n;
    state_out.write(state);
    planner.getActivity()->execute();
    if (hardware_in.read(received, false) == RTT::NewData) {
      ++hardware_samples;
      if (received.first[0] != 2.0 * n || received.second.size() != 1) ++hardware_bad;
    }
  };

  for (int n = 0; n < kWarmUpCycles; ++n) cycle(n);
  t_allocations = 0;
  t_counting = true;
  for (int n = 0; n < kCycles; ++n) cycle(n);
  t_counting = false;

  EXPECT_EQ(0, t_allocations);
  EXPECT_EQ(kWarmUpCycles + kCycles, hardware_samples);
  EXPECT_EQ(0, hardware_bad);
  EXPECT_EQ(2L * (kWarmUpCycles + kCycles), planner.m_samples);
  EXPECT_EQ(RTT::NewData, force_in.read(received));
  EXPECT_EQ(2.0 * (kCycles - 2), received.first[0]) << "the circular buffer kept the two newest";
}

// The counter itself works: an allocation in the counted region is seen.
// A component on its default thread (stepped by each call) whose own-thread operations
// switch allocation counting of that thread on and off. (A periodic thread would do the
// same, but on a loaded machine it may overrun, and an overrun report is a log line.)
class Counted : public RTT::TaskContext {
 public:
  Counted() : RTT::TaskContext("counted") {
    addOperation("Arm", &Counted::Arm, this, RTT::OwnThread);
    addOperation("Get", &Counted::Get, this, RTT::OwnThread);
    addOperation("Disarm", &Counted::Disarm, this, RTT::OwnThread);
  }
  ~Counted() override {
    stop();
    getActivity()->stop();
  }
  void Arm() {
    t_allocations = 0;
    t_counting = true;
  }
  int Get() { return ++m_calls; }
  long Disarm() {
    t_counting = false;
    return t_allocations;
  }

 private:
  int m_calls = 0;
};

TEST(AllocationTest, OwnThreadCallsAllocateNothingOnEitherSide) {
  Counted counted;
  ASSERT_TRUE(counted.start());
  RTT::OperationCaller<void()> arm = counted.getOperation("Arm");
  RTT::OperationCaller<int()> get = counted.getOperation("Get");
  RTT::OperationCaller<long()> disarm = counted.getOperation("Disarm");
  for (int n = 0; n < kWarmUpCycles; ++n) get();
  arm();
  t_allocations = 0;
  t_counting = true;
  int last = 0;
  for (int n = 0; n < 1000; ++n) last = get();
  t_counting = false;
  const long engine_allocations = disarm();
  EXPECT_EQ(0, t_allocations) << "caller side";
  EXPECT_EQ(0, engine_allocations) << "owner's thread: its steps and the calls it executed";
  EXPECT_EQ(kWarmUpCycles + 1000, last);
}

std::vector<double>* volatile g_sink = nullptr;

TEST(AllocationTest, CounterSeesAllocations) {
  t_allocations = 0;
  t_counting = true;
  g_sink = new std::vector<double>(100);
  t_counting = false;
  delete g_sink;
  EXPECT_GE(t_allocations, 1);
}

}  // namespace
