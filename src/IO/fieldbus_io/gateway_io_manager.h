#pragma once

// The two field-bus gateways that sit on the EtherCAT bus: EthercatPIOManager (a
// Profinet gateway, deployed as "ProfinetIOManager" in Profinet work mode 1) and
// EthernetIpManager (an EtherNet/IP gateway, deployed as "EthernetIpManager"). Once per
// swap period each takes the gateway's input bytes "HardwareComponent" wrote since the last
// (every bus cycle's, also where the swap ran late), evaluates their bits' edges and hands
// the output bytes back; the rest of the controller reads
// and writes the bits through the operations (ProcessBitImage).
//
// Threads: the cycle runs on the component's activity (real time, highest - 6, swap
// period, first CPU); the operations run in their callers' threads. A port found
// disconnected in a cycle stops the running programs, raises the component's alarm
// ("14000" / "15000") and stops the component for good; the cycle's lines and alarms go
// out on the thread "profinet_log" / "eip_log".

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>

#include "IO/fieldbus_io/process_io_component.h"
#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/profinet_para_manager.h"

// The names and texts that tell the two gateways apart.
struct GatewayProfile {
  const char* out_port;  // own ports and their descriptions
  const char* out_doc;
  const char* in_port;
  const char* in_doc;
  const char* hardware_out_port;  // the peer ports on "HardwareComponent"
  const char* hardware_in_port;
  const char* running_state_operation;
  const char* get_inputs;
  const char* set_outputs;
  const char* get_outputs;
  const char* triggered;
  const char* out_not_connected;  // configuration failures
  const char* in_not_connected;
  const char* start_failed;
  const char* cycle_disconnected;
  const char* error_info;
  const char* thread_name;
  const char* log_thread;  // the cycle's lines and alarms
  const char* alarm_code;
};

class GatewayIOManager : public ProcessIOComponent {
 public:
  // Diagnostic print of input and output byte and bit `index` (standard output).
  void ShowData(unsigned index);

 protected:
  GatewayIOManager(const std::string& name, const GatewayProfile& profile, int recv_bytes, int send_bytes,
                   double swap_period, bool enable, AlarmManager* alarms);

  // Connects both ports to "HardwareComponent", binds "ProgramStop" (optional) and sets
  // the activity.
  bool configureHook() override;
  // Fails unless both ports are connected.
  bool startHook() override;
  // Input sample -> bits and edges; output bits -> output sample.
  void updateHook() override;
  // Stops the programs, raises the alarm, stops the component.
  void errorHook() override;
  void stopHook() override {}

  // "proRecvBytes[i b]"-style lines of input (output) byte `index` and its eight bits.
  void PrintInputByte(const char* label, int index);
  void PrintOutputByte(const char* label, int index);

  const GatewayProfile& m_profile;

 private:
  RTT::OutputPort<std::vector<unsigned char>> m_out_port;
  RTT::InputPort<std::vector<unsigned char>> m_in_port;
  std::vector<unsigned char> m_in_sample;
  std::vector<unsigned char> m_out_sample;
};

class EthercatPIOManager : public GatewayIOManager {
 public:
  EthercatPIOManager(const std::string& name, boost::shared_ptr<ProfinetIOPara> para, AlarmManager* alarms = nullptr);
  int GetProfinetIOStates() const { return GetRunningState(); }
  // R, S and the first 32 bytes of both images with their bits (standard output).
  void ShowDataAll();
};

class EthernetIpManager : public GatewayIOManager {
 public:
  EthernetIpManager(const std::string& name, boost::shared_ptr<EthernetIpIOPara> para,
                    AlarmManager* alarms = nullptr);
  int GetEthernetIpIOStates() const { return GetRunningState(); }
  // Every input (output) byte with its bits (standard output).
  void ShowRecData();
  void ShowSendData();
};
