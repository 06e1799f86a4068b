#pragma once

// Idle stand-ins for the components of the controller that are not built yet (the field
// bus I/O managers and the safety PLC manager). Each carries the fixed name of the
// component it stands for and offers the operations and attributes the built components
// bind on it, answering as that component answers while it does nothing: a bus has no
// boards (reads -1, writes and triggers false), there is no safety PLC (no servo
// connection, no motors-on response). So the rest of the controller configures and runs
// whole; the deployment names every stand-in it makes in the log, and a real component
// replaces its stand-in by taking its row in RobotController::DeployComponent.
//
// Threads: none of their own.

#include <string>

#include <rtt/TaskContext.hpp>

namespace idle {

// A field bus I/O manager without boards: "DigitalIOManager", "ProfinetIOManager" or
// "EthernetIpManager", with the operation names of that bus.
class BusManager : public RTT::TaskContext {
 public:
  enum Bus { kDigital, kProfinet, kEthernetIp };
  BusManager(const std::string& name, Bus bus);
  int GetValue(int, int) { return -1; }
  bool SetValue(int, int, int) { return false; }
  bool Triggered(int) { return false; }
};

// "SafetyPLCManager" without a safety PLC.
class SafetyPLC : public RTT::TaskContext {
 public:
  SafetyPLC();
  bool MotorOnInstructResponse() { return false; }
  int GetSTOConnetcState() { return 0; }
  bool SwitchMode() { return false; }

 private:
  bool m_estop_reset_request = false;
  bool m_servo_conn_request = false;
  bool m_sto_state = false;
};

}  // namespace idle
