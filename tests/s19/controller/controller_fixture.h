#pragma once

// A controller under test: a temporary root holding the default database and the build's
// default robot parameter files (as a fresh root is seeded), an alarm intake in memory,
// and the start-up's fatal ends turned into exceptions. Each test runs in a process of
// its own (ctest), so the process-wide managers and the unit list start empty.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "alarm/alarm_manager.h"
#include "channel/controller/robot_controller.h"
#include "support/fake_alarm_peers.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

// What the controller's fatal handler throws: the message and the exit status the process
// would have ended with (0: a fatal log).
struct ControllerExit : std::runtime_error {
  ControllerExit(const std::string& message, int status) : std::runtime_error(message), status(status) {}
  int status;
};

class ControllerTest : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the stored value of a system variable ("global_variables_t") by the JSON
  // text of its elements, e.g. SetStored("INTERP_PERIOD", "0.001") or "1, 2, 3".
  void SetStored(const std::string& name, const std::string& elements);
  void RemoveStored(const std::string& name);
  // Number of rows of a stored variable.
  int StoredCount(const std::string& name);
  // Removes the robot parameter files the root was seeded with.
  void RemoveParameterFiles();
  // The robot model name of the default robot.
  static std::string DefaultModel();

  // Codes of the alarms raised since the last call, as "code/source/level/argument".
  std::vector<std::string> TakeAlarms();

  FakeAlarmWorld m_world;
  std::unique_ptr<AlarmManager> m_alarms;
};

}  // namespace test
}  // namespace varnos
