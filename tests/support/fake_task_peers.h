#pragma once

// Fake peers of the interrupt poller: the task manager's "GetTaskList" and
// "GetMotionTask" (no motion task: the tests poll the task list, as in the multitasking
// state), and the signal monitor's "GetIOSignalValueByName" and "TryGetIOSignalValueByName"
// answering from a table the test sets; a task whose run state the test sets.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/TaskContext.hpp>

#include "channel/task/motion_task.h"
#include "channel/task/task.h"
#include "compiler/compiler.h"
#include "compiler/symbol_table.h"

namespace varnos {
namespace test {

// A program task whose continuous-run state the test sets.
class RunStateTask : public Task {
 public:
  RunStateTask(const std::string& name, MechanicalUnit* unit) : Task(name, true, unit) {}
  bool IsTaskConstantRunning() override { return running; }
  // The queued interrupts, each as "<number>:<trap routine>", emptying the queue.
  std::vector<std::string> Fetch() {
    std::vector<std::string> out;
    while (QueuedInterruptCount() > 0) {
      const std::string trap = FetchTrapToProcess();
      const SymbolRecord* intno = GetCompiler()->GlobalSymbolTab()->GetMemberPtr("INTNO");
      out.push_back(std::to_string(*static_cast<const int32_t*>(intno->GetValue())) + ":" + trap);
    }
    return out;
  }

  // Holds the task's interrupt queue as its program execution does while it takes a trap
  // routine from it.
  std::unique_lock<RTT::os::Mutex> HoldQueue() { return std::unique_lock<RTT::os::Mutex>(m_interrupt_mutex); }

  std::atomic<bool> running{true};
};

class FakeTaskManager : public RTT::TaskContext {
 public:
  FakeTaskManager() : RTT::TaskContext("TaskManager") {
    addOperation("GetTaskList", &FakeTaskManager::GetTaskList, this);
    addOperation("GetMotionTask", &FakeTaskManager::GetMotionTask, this);
  }
  std::map<int, boost::shared_ptr<Task>>& GetTaskList() { return tasks; }
  boost::shared_ptr<MotionTask>& GetMotionTask() { return motion; }

  std::map<int, boost::shared_ptr<Task>> tasks;
  boost::shared_ptr<MotionTask> motion;
};

class FakeSignalMonitor : public RTT::TaskContext {
 public:
  FakeSignalMonitor() : RTT::TaskContext("IOSignalMonitor") {
    addOperation("GetIOSignalValueByName", &FakeSignalMonitor::GetIOSignalValueByName, this);
    addOperation("TryGetIOSignalValueByName", &FakeSignalMonitor::TryGetIOSignalValueByName, this);
  }
  // -1 for a signal it does not know, as the monitor answers.
  // Waits while the registry is held (HoldTable), as the monitor does.
  int GetIOSignalValueByName(std::string& name) {
    std::lock_guard<std::mutex> registry(m_registry);
    return ValueOf(name);
  }
  // False while the registry is held, as the monitor answers during a load.
  bool TryGetIOSignalValueByName(std::string& name, int& value) {
    std::unique_lock<std::mutex> registry(m_registry, std::try_to_lock);
    if (!registry.owns_lock()) return false;
    value = ValueOf(name);
    return true;
  }
  // Holds the registry as the monitor's is held while its signals load (Set still works).
  std::unique_lock<std::mutex> HoldTable() { return std::unique_lock<std::mutex>(m_registry); }
  void Set(const std::string& name, int v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    values[name] = v;
  }

 private:
  int ValueOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = values.find(name);
    return it == values.end() ? -1 : it->second;
  }
  std::mutex m_registry;
  std::mutex m_mutex;
  std::map<std::string, int> values;
};

}  // namespace test
}  // namespace varnos
