#pragma once

// One conveyor executor on a test bench: its settings record (id 1, "belt") in the
// conveyor settings' map, a movable work object on it, the conveyor symbol, an encoder
// port in place of "HardwareComponent", a camera on a loopback port, its own alarm
// intake and a clock the test advances. The executor is stepped by the test (slave
// activity) unless it runs on its own thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/OutputPort.hpp>
#include <rtt/TaskContext.hpp>

#include "compiler/symbol_table.h"
#include "conveyor/conveyor_executor.h"
#include "support/fake_alarm_peers.h"
#include "support/loopback_server.h"
#include "support/statement_world.h"
#include "support/wait.h"

namespace varnos {
namespace test {

// The executor with the capture records' clock under the test's control.
class TestConveyorExecutor : public ConveyorExecutor {
 public:
  using ConveyorExecutor::ConveyorExecutor;
  std::atomic<int64_t> now_us{1000000000};
  CycleCount cycles;  // of its own thread, when it has one

  // Holds the calling thread in its next state checks (isRunning) until OpenGate, at most
  // 10 s, as other load would hold a caller of the executor's operations in the middle of
  // a call; GateReached: a held thread got there (false after `limit`).
  void HoldThisThread() {
    std::lock_guard<std::mutex> lock(m_gate_mutex);
    m_held_thread = std::this_thread::get_id();
    m_gate_open = false;
  }
  bool GateReached(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_gate_mutex);
    return m_gate_cond.wait_for(lock, limit, [this] { return m_gate_reached; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_gate_mutex);
    m_gate_open = true;
    m_gate_cond.notify_all();
  }
  bool isRunning() const override {
    {
      std::unique_lock<std::mutex> lock(m_gate_mutex);
      if (!m_gate_open && std::this_thread::get_id() == m_held_thread) {
        m_gate_reached = true;
        m_gate_cond.notify_all();
        m_gate_cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_gate_open; });
      }
    }
    return ConveyorExecutor::isRunning();
  }

 protected:
  int64_t NowMicroseconds() override { return now_us.load(); }
  void updateHook() override {
    cycles.Begin();
    ConveyorExecutor::updateHook();
    cycles.End();
  }

 private:
  mutable std::mutex m_gate_mutex;
  mutable std::condition_variable m_gate_cond;
  std::thread::id m_held_thread;
  bool m_gate_open = true;
  mutable bool m_gate_reached = false;
};

// "HardwareComponent" as the executor binds it.
class EncoderSource : public RTT::TaskContext {
 public:
  EncoderSource() : RTT::TaskContext("HardwareComponent") { addPort("outer_conveyor_pos_port", port); }
  RTT::OutputPort<std::vector<int>> port;
};

class ConveyorRig {
 public:
  static constexpr int kConveyorId = 1;
  static constexpr int kWobjId = 7;
  static constexpr double kPeriod = 0.002;  // [s]

  // `stored`: the settings go through the conveyor settings manager into its database
  // (which must exist), else straight into its map. Without `symbols` the test's own
  // system variables and symbols stay (the conveyor symbol is not made).
  explicit ConveyorRig(bool stored = false, bool symbols = true);
  ~ConveyorRig();
  ConveyorRig(const ConveyorRig&) = delete;
  ConveyorRig& operator=(const ConveyorRig&) = delete;

  // Changes the shared settings record as the settings manager does (under its lock).
  void Edit(const std::function<void(ConveyorPara&)>& change);
  // Builds and configures the executor; stepped by the test unless `own_thread`.
  void Build(bool simulation = false, int encoder_index = 0, bool own_thread = false);
  // Activates the executor and accepts its camera connection.
  bool Start();
  // One cycle with the encoder sample `counts` (the clock advances by one period).
  void Step(const std::vector<int>& counts);
  // `cycles` cycles, the count growing by `per_cycle` each; the last count written.
  int Run(int cycles, int per_cycle);
  // The camera receives a capture instruction (waiting generously for the link's
  // thread), or receives nothing within a short look.
  bool CaptureArrives() { return camera.Receive(4) == "CAP\r"; }
  bool NothingArrives() { return camera.Drain(200).empty(); }
  // The camera's reply to the last trigger (the end mark is added).
  void Answer(const std::string& text) { camera.Send(text + "\r"); }
  std::vector<std::string> Alarms() { return TakeAlarms(alarms); }
  void AdvanceAlarmClock(int ms);
  bool SymbolActive();
  Wobj& ConveyorWobj() { return *m_wobj; }
  ConveyorMotionState Motion();
  // Queues a located object `id` at `offset` [m] along a belt whose base frame is the
  // world's; the queue holds the only other reference.
  boost::shared_ptr<ConveyorObject> Queue(int id, double offset, const std::string& code, double angle = 0.0);
  // Waits until the queue's first (or connected) object sits at `position` [m].
  bool WaitForPosition(double position, double tolerance = 1e-9);

  FakeAlarmWorld alarm_world;
  AlarmManager alarms;
  SymbolTable variables;
  std::unique_ptr<StatementWorld> world;
  LoopbackServer camera;
  EncoderSource hardware;
  boost::shared_ptr<ConveyorPara> para;
  boost::shared_ptr<TestConveyorExecutor> executor;
  int count = 0;  // the last count written

 private:
  Wobj* m_wobj;
};

}  // namespace test
}  // namespace varnos
