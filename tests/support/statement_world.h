#pragma once

// The process-wide neighbours the statements of the robot language act on, set up for
// one test and torn down with it: the system variables they read (home record, memory
// bits), the system symbols (tools, work objects, conveyors, pallets) with every save
// recorded, bound I/O signal variables, conveyor executors, and the language services
// (a settable clock, the track flag, the robot model's joint limits).

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "compiler/compiler.h"
#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "util/helper/robot_model_helper.h"

namespace varnos {
namespace test {

// A conveyor executor whose answers the test sets.
class FakeConveyor : public ConveyorUnit {
 public:
  bool isRunning() override { return running; }
  int WaitWobj() override {
    ++waitCalls;
    if (!running) return 0;
    if (waitAnswers.empty()) return 1;
    const int a = waitAnswers.front();
    waitAnswers.pop_front();
    return a;
  }
  bool DropWobj() override { return running && dropResult; }
  std::string GetConnectedObjIdentifer() override { return identifier; }
  bool GetConnectedObjAngle(double& a) override {
    if (!connected) return false;
    a = angle;
    return true;
  }

  bool running = true;
  std::deque<int> waitAnswers;  // answers of WaitWobj in turn; then 1 (nothing ready)
  int waitCalls = 0;
  bool dropResult = true;
  bool connected = false;
  std::string identifier;
  double angle = 0.0;
};

class StatementWorld {
 public:
  typedef SystemSymbolManager::RecordPtr RecordPtr;

  // Adds the home variables and "GLOBAL_MEMORY_IO" to `variables` (the process's system
  // variable table while the world lives) and installs the services.
  explicit StatementWorld(SymbolTable& variables);
  ~StatementWorld();
  StatementWorld(const StatementWorld&) = delete;
  StatementWorld& operator=(const StatementWorld&) = delete;

  // Builds the system symbols from the teach data below (call again after changing it).
  void Install();

  // A digital or group signal variable (types 12 to 15) in the signal table.
  RecordPtr AddSignal(const std::string& name, int type, int value, int max = 1, bool bound = true,
                      bool system = false);
  // An analog output variable in the signal table.
  RecordPtr AddAnalog(const std::string& name, double value, bool bound = true);
  // The value of a digital or group signal.
  int SignalValue(const std::string& name);

  SymbolTable& variables;
  std::vector<boost::shared_ptr<Tool>> tools;
  std::vector<boost::shared_ptr<Wobj>> wobjs;
  std::vector<ConveyorSymbolSettings> conveyorSettings;
  std::map<int, boost::shared_ptr<FakeConveyor>> conveyors;  // executors by conveyor id
  std::vector<PalletSettings> pallets;
  // Names of the system variables saved, and "tool <name>" / "wobj <name>" for each tool
  // and work object stored, in order.
  std::vector<std::string> saved;
  std::string failSave;            // a save of this variable fails
  bool saveReady = true;
  std::vector<std::string> notifications;  // "id arg" of each teach-pendant notice
  int64_t nowNs = 0;
  bool track = false;
  bool trackReady = true;
  util::helper::RobotModelHelper model{"test", ""};
};

// A tool or work object record as the managers hold them.
boost::shared_ptr<Tool> MakeTool(int id, const std::string& name);
boost::shared_ptr<Wobj> MakeWobj(int id, const std::string& name, bool movable = false,
                                 const std::string& conveyor = std::string());

}  // namespace test
}  // namespace varnos
