// The pendant server reached by the Python pendant client (tests/support/pendant_client.py,
// written from the wire tables with the standard library only), with stand-in components.

#include <gtest/gtest.h>

#include <thread>

#include "network/robot_server.h"
#include "support/hmi_rig.h"
#include "support/process.h"
#include "support/test_paths.h"
#include "util/common_function.h"

namespace varnos {
namespace test {
namespace {

TEST(HmiPythonClient, VersionVariablesPowerAndASecondPendant) {
  HmiRig rig;
  auto* speed = new SymbolRecord("SPEED_LIMIT", kTypeInt, 0, nullptr, 0);
  // The limit of 100 lies between the two values handed to the client, 40 and 101, and 40 is the
  // one expected to remain at the end.
  speed->SetMax(IdentValue(new int32_t[1]{100}));
  rig.vars.AddMember(speed);
  // The drives power up and down; the monitor tells the pendant of each robot state.
  int& state = rig.kit.Attr<int>("@robot", "robot_state");
  state = 1;
  rig.kit.Attr<bool>("@controller", "simu_mode") = true;
  rig.kit.Attr<int>("TaskManager", "control_mode") = 0;
  rig.kit.Op<bool(int)>("TaskManager", "SetControlMode").fn = [&](int mode) {
    rig.kit.Attr<int>("TaskManager", "control_mode") = mode;
    return true;
  };
  rig.kit.Op<bool()>("SafetyPLCManager", "SwitchToAuto").value = true;
  // Sends the state as four bytes under id 8. The result is dropped, so a send without a main
  // client does not fail the motor hook.
  auto notify = [](int32_t s) {
    RobotServer::GetInstance()->SendCommand(8, 0, reinterpret_cast<const char*>(&s), sizeof(s));
  };
  rig.kit.Op<int()>("HardwareComponent", "MotorOn").fn = [&] {
    notify(2);
    return 0;
  };
  rig.kit.Op<bool()>("HardwareComponent", "IsMotorOn").value = true;
  rig.kit.Op<int()>("HardwareComponent", "MotorOff").fn = [&] {
    notify(1);
    return 0;
  };
  RobotServer* server = RobotServer::GetInstance();
  // Port 0 lets the system pick a free port, which may not be known yet when the call returns; the
  // loop waits up to 200 x 5 ms for it.
  server->StartService(0);
  for (int i = 0; i < 200 && server->ListeningAddress().port() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const RunResult r = RunProgram(
      "/usr/bin/python3", {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/pendant_client.py",
                           std::to_string(server->ListeningAddress().port()), GetPublishVersion(), "", "0",
                           "SPEED_LIMIT", "40", "101", "version", "auto_mode", "motor_on", "variables", "takeover"});
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* step : {"version", "auto_mode", "motor_on", "variables", "takeover"})
    EXPECT_NE(r.output.find(std::string("ok ") + step), std::string::npos) << r.output;
  EXPECT_EQ(*static_cast<int32_t*>(speed->GetValue()), 40);
}

}  // namespace
}  // namespace test
}  // namespace varnos
