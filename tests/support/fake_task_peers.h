#pragma once

// Fake peers of the interrupt poller: program tasks around a real interpreter, the task
// manager's "GetTaskList" and "GetMotionTask", and the signal monitor's
// "GetIOSignalValueByName" answering from a table the test sets.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/TaskContext.hpp>

#include "channel/task.h"
#include "compiler/compiler.h"

namespace varnos {
namespace test {

// A task whose interrupt tables are those of its interpreter; queued interrupts are
// recorded with the trap routine they start.
class FakeTask : public MotionTask {
 public:
  explicit FakeTask(Compiler* compiler) : m_compiler(compiler) {}
  boost::shared_ptr<InterruptSourceTable> GetInterruptSourceTable() override {
    return m_compiler->m_interruptSourceTable;
  }
  boost::shared_ptr<boost::mutex> GetInterruptTableMutex() override { return m_compiler->InterruptTableMutex(); }
  bool IsTaskConstantRunning() override { return running; }
  void AddInterruptToQueue(unsigned long number) override {
    std::string trap;
    {
      // As the real task does: the trap table is read under the interpreter's lock.
      boost::mutex::scoped_lock lock(*m_compiler->InterruptTableMutex());
      auto it = m_compiler->m_trapTable->find(number);
      if (it != m_compiler->m_trapTable->end()) trap = it->second;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    queued.push_back(std::to_string(number) + ":" + trap);
  }
  std::vector<std::string> Queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return queued;
  }

  bool running = true;

 private:
  Compiler* m_compiler;
  std::mutex m_mutex;
  std::vector<std::string> queued;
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
  }
  // -1 for a signal it does not know, as the monitor answers.
  int GetIOSignalValueByName(std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = values.find(name);
    return it == values.end() ? -1 : it->second;
  }
  void Set(const std::string& name, int v) {
    std::lock_guard<std::mutex> lock(m_mutex);
    values[name] = v;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, int> values;
};

}  // namespace test
}  // namespace varnos
