#include "channel/idle_components.h"

namespace idle {

BusManager::BusManager(const std::string& name, Bus bus) : RTT::TaskContext(name) {
  static const char* const kNames[3][5] = {
      {"GetDIValue", "GetDOValue", "SetDOValue", "IsDigitalInputTrigged", "IsDigitalInputChanged"},
      {"GetPIValue", "GetPOValue", "SetPOValue", "IsPITrigged", "IsDigitalInputChanged"},
      {"GetEIValue", "GetEOValue", "SetEOValue", "IsEITrigged", "IsDigitalInputChanged"}};
  const char* const* names = kNames[bus];
  addOperation(names[0], &BusManager::GetValue, this);
  addOperation(names[1], &BusManager::GetValue, this);
  addOperation(names[2], &BusManager::SetValue, this);
  addOperation(names[3], &BusManager::Triggered, this);
  addOperation(names[4], &BusManager::Triggered, this);
}

SafetyPLC::SafetyPLC() : RTT::TaskContext("SafetyPLCManager") {
  addOperation("MotorOnInstructResponse", &SafetyPLC::MotorOnInstructResponse, this);
  addOperation("GetSTOConnetcState", &SafetyPLC::GetSTOConnetcState, this);
  addOperation("SwitchToAuto", &SafetyPLC::SwitchMode, this);
  addOperation("SwitchToManual", &SafetyPLC::SwitchMode, this);
  addAttribute("estop_reset_request", m_estop_reset_request);
  addAttribute("servo_conn_request", m_servo_conn_request);
  addAttribute("sto_state", m_sto_state);
}

}  // namespace idle
