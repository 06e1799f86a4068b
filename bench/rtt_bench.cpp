// Component framework: cost of the real-time paths. Each benchmark reports the mean
// (Google Benchmark's time) and the worst single operation ("max_ns").
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <rtt/Activity.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OperationCaller.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>
#include <rtt/extras/SlaveActivity.hpp>

namespace {

constexpr int kAxes = 12;

using Clock = std::chrono::steady_clock;

// Times `op` once per iteration; the worst one goes into the "max_ns" counter.
template <class Op>
void TimeEach(benchmark::State& state, Op op) {
  double worst_ns = 0.0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    op();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    worst_ns = std::max(worst_ns, ns);
  }
  state.counters["max_ns"] = worst_ns;
}

void WriteRead(benchmark::State& state, const RTT::ConnPolicy& policy) {
  RTT::OutputPort<std::vector<double>> out("out");
  RTT::InputPort<std::vector<double>> in("in");
  out.setDataSample(std::vector<double>(kAxes, 0.0));
  out.connectTo(&in, policy);
  std::vector<double> written(kAxes, 1.0);
  std::vector<double> read(kAxes, 0.0);
  TimeEach(state, [&] {
    out.write(written);
    benchmark::DoNotOptimize(in.read(read));
  });
}

void BM_BufferWriteRead(benchmark::State& state) { WriteRead(state, RTT::ConnPolicy::buffer(50)); }
BENCHMARK(BM_BufferWriteRead);

void BM_DataWriteRead(benchmark::State& state) { WriteRead(state, RTT::ConnPolicy()); }
BENCHMARK(BM_DataWriteRead);

// A slave component whose step reads one buffered input and writes one output.
class Stepped : public RTT::TaskContext {
 public:
  Stepped() : RTT::TaskContext("stepped") {
    addPort("in", m_in);
    addPort("out", m_out);
    m_sample.assign(kAxes, 0.0);
    m_out.setDataSample(m_sample);
  }
  void updateHook() override {
    m_in.read(m_sample);
    m_out.write(m_sample);
  }
  RTT::InputPort<std::vector<double>> m_in;
  RTT::OutputPort<std::vector<double>> m_out;

 private:
  std::vector<double> m_sample;
};

void BM_SlaveStep(benchmark::State& state) {
  Stepped component;
  component.setActivity(new RTT::extras::SlaveActivity(0.001));
  component.start();
  RTT::OutputPort<std::vector<double>> feed("feed");
  feed.setDataSample(std::vector<double>(kAxes, 0.0));
  feed.connectTo(&component.m_in, RTT::ConnPolicy::buffer(30));
  RTT::base::ActivityInterface* activity = component.getActivity();
  TimeEach(state, [&] { activity->execute(); });
  component.stop();
  activity->stop();
}
BENCHMARK(BM_SlaveStep);

// An own-thread operation called from another thread: wakes the owner's thread and
// waits for the result (not a real-time path; shown for scale).
class Server : public RTT::TaskContext {
 public:
  Server() : RTT::TaskContext("server") { addOperation("Get", &Server::Get, this, RTT::OwnThread); }
  int Get() { return ++m_calls; }

 private:
  int m_calls = 0;
};

void BM_OwnThreadCall(benchmark::State& state) {
  Server server;
  RTT::OperationCaller<int()> get = server.getOperation("Get");
  TimeEach(state, [&] { benchmark::DoNotOptimize(get()); });
}
BENCHMARK(BM_OwnThreadCall);

// How late the steps of an activity on the process's grid begin after they were due (a 1 ms
// period moved by 0.3 ms, ordinary scheduling): the time of an iteration is one step's
// lateness. A step that follows an overrun is due when the overrun was found and is left out.
class LatenessProbe : public RTT::base::RunnableInterface {
 public:
  void step() override {
    const auto* activity = static_cast<const RTT::Activity*>(getActivity());
    const unsigned long long overruns = activity->getOverrunCount();
    const long long late_ns = RTT::GridTimeNs() - activity->getStepDueNs();
    if (m_steps.load(std::memory_order_relaxed) > 0 && overruns == m_overruns) {
      m_late_ns.store(late_ns, std::memory_order_relaxed);
      m_on_time.fetch_add(1, std::memory_order_release);
    }
    m_overruns = overruns;
    m_steps.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<unsigned long long> m_on_time{0};
  std::atomic<long long> m_late_ns{0};

 private:
  std::atomic<unsigned long long> m_steps{0};
  unsigned long long m_overruns = 0;
};

void BM_GridStepLateness(benchmark::State& state) {
  LatenessProbe probe;
  RTT::Activity activity(ORO_SCHED_OTHER, 0, 0.001, 0, &probe, "lateness");
  activity.setPhase(0.0003);
  activity.start();
  unsigned long long seen = 0;
  double worst_ns = 0.0;
  for (auto _ : state) {
    while (probe.m_on_time.load(std::memory_order_acquire) == seen) std::this_thread::yield();
    seen = probe.m_on_time.load(std::memory_order_acquire);
    const double late_ns = static_cast<double>(probe.m_late_ns.load(std::memory_order_relaxed));
    worst_ns = std::max(worst_ns, late_ns);
    state.SetIterationTime(late_ns * 1e-9);
  }
  activity.stop();
  state.counters["max_ns"] = worst_ns;
}
BENCHMARK(BM_GridStepLateness)->UseManualTime()->Iterations(2000);

}  // namespace
