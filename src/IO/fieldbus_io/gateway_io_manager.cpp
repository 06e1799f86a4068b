/*
 * Moves bytes between the hardware ports and a bit image once per cycle for two gateways that
 * differ in their GatewayProfile table and their diagnostic prints. Construction sizes the image
 * from the parameters and registers ports and operations under the profile's names; configureHook
 * then connects the ports, binds the program stop and sets the activity. In updateHook a received
 * sample goes through m_in_sample into m_image, and the image's output bits come back through
 * m_out_sample. A lost connection leads from updateHook through error() to errorHook, which hands
 * over to StopAfterFailure in the base class.
 */
#include "IO/fieldbus_io/gateway_io_manager.h"

#include <iostream>

#include <glog/logging.h>

#include "util/helper/input_samples.h"
#include "util/helper/peer_binding.h"

namespace {

constexpr int kShowAllBytes = 32;  // ShowDataAll prints at most this many bytes of each image

// The entries fill GatewayProfile by position and are all plain strings, so the compiler does not
// notice two that are swapped. A field added or moved in the struct must be added or moved here
// and in kEthernetIp alike. Here the component's own ports and the hardware's ports carry the same
// names.
const GatewayProfile kProfinet{
    "ethercat_pdo_port",
    "set Profinet output port",
    "ethercat_pdi_port",
    "set Profinet input port",
    "ethercat_pdo_port",
    "ethercat_pdi_port",
    "GetProfinetIORunningState",
    "GetPIValue",
    "SetPOValue",
    "GetPOValue",
    "IsPITrigged",
    "ethercat_pdo_port.connected is wrong",
    "ethercat_pdi_port.connected is wrong",
    "Profinet IO start failed due to data ports disconnect",
    "Profinet IO data prot are disconnect",
    "profinet encounter an error!",
    "EtherCATProfinetThread",
    "profinet_log",
    "14000",
};

const GatewayProfile kEthernetIp{
    "ethernet_ip_do_port",
    "set Ethernet ip output port",
    "ethernet_ip_di_port",
    "set Ethernet ip input port",
    "hardware_eip_do_port",
    "hardware_eip_di_port",
    "GetEthernetIpIORunningState",
    "GetEIValue",
    "SetEOValue",
    "GetEOValue",
    "IsEITrigged",
    "ethernet_ip_do_port.connected to hardware is wrong",
    "ethernet_ip_di_port.connected to hardware is wrong",
    "Ethernet ip IO start failed due to data ports disconnect",
    "Ethernet ip IO data port are disconnect",
    "Ethernet_ip encounter an error!",
    "EthernetIPThread",
    "eip_log",
    "15000",
};

// Reads one byte count through a pointer to member, so the same helper serves both parameter
// types. Null parameters give 0, and so an empty image instead of a null access in the
// constructor's initialiser list.
template <typename Para>
int Count(const boost::shared_ptr<Para>& para, int32_t Para::*field) {
  return para ? para.get()->*field : 0;
}

}  // namespace

// The profile is kept by reference, so it must outlive the component; both profiles are constants
// of static lifetime. The base class is built first, so m_image already has its final sizes when
// the samples are prepared below.
GatewayIOManager::GatewayIOManager(const std::string& name, const GatewayProfile& profile, int recv_bytes,
                                   int send_bytes, double swap_period, bool enable, AlarmManager* alarms)
    : ProcessIOComponent(name, recv_bytes, send_bytes, swap_period, enable, alarms, profile.log_thread),
      m_profile(profile),
      m_in_port(profile.in_port, util::helper::InputSamplesPolicy()) {
  // Reserved to R bytes so that taking a sample of up to that size need not allocate in the
  // real-time cycle.
  m_in_sample.reserve(m_image.RecvBytes());
  m_out_sample.assign(m_image.SendBytes(), 0);
  // Shows the port a sample of full size before it is connected, so that connection buffers can be
  // sized then and not at the first write in the cycle.
  m_out_port.setDataSample(m_out_sample);
  addPort(profile.out_port, m_out_port).doc(profile.out_doc);
  addPort(profile.in_port, m_in_port).doc(profile.in_doc);
  addOperation(profile.running_state_operation, &GatewayIOManager::GetRunningState, this, RTT::ClientThread);
  m_image.AddOperations(*this, profile.get_inputs, profile.set_outputs, profile.get_outputs, profile.triggered);
  addOperation("ShowData", &GatewayIOManager::ShowData, this, RTT::ClientThread);
}

bool GatewayIOManager::configureHook() {
  RTT::TaskContext* hardware = getPeer("HardwareComponent");
  if (!util::helper::ConnectToPeerPort(m_out_port, hardware, m_profile.hardware_out_port)) {
    LOG(ERROR) << m_profile.out_not_connected;
    return false;
  }
  if (!util::helper::ConnectToPeerPort(m_in_port, hardware, m_profile.hardware_in_port)) {
    LOG(ERROR) << m_profile.in_not_connected;
    return false;
  }
  BindProgramStop();  // optional: without it a failure stops no program
  SetGatewayActivity(m_profile.thread_name);
  return true;
}

// Checks the connections again because they can be lost between configuration and start. A refused
// start leaves the component stopped, which GetRunningState reports as 2 when the gateway is
// enabled.
bool GatewayIOManager::startHook() {
  if (m_out_port.connected() && m_in_port.connected()) return true;
  LOG(ERROR) << m_profile.start_failed;
  return false;
}

void GatewayIOManager::updateHook() {
  if (!m_out_port.connected() || !m_in_port.connected()) {
    m_cycle_log.Line(CycleLine::kError) << m_profile.cycle_disconnected;
    // error() puts the component in RTT's run-time error state, where errorHook is called in place
    // of updateHook. The return keeps this cycle from reading or writing the ports.
    error();
    return;
  }
  // The image takes the samples one by one, not just the newest: a bit that reads 1 in one sample
  // and 0 in the next would otherwise leave no edge.
  util::helper::TakeEverySample(m_in_port, m_in_sample,
                                [this] { m_image.TakeInput(m_in_sample.data(), m_in_sample.size()); });
  m_image.BuildOutput(m_out_sample);
  m_out_port.write(m_out_sample);
}

void GatewayIOManager::errorHook() {
  m_cycle_log.Line(CycleLine::kInfo) << m_profile.error_info;
  StopAfterFailure(m_profile.alarm_code, ALARM_SOURCE_DRIVE);
}

// The same index is used as a byte number and as a bit number. Index 9 prints byte 9 together with
// bit 9, which lies in byte 1; whatever lies outside an image prints as -1.
void GatewayIOManager::ShowData(unsigned index) {
  std::cout << "Data Index[" << index << "] Data\n"
            << "proRecvByteNum[" << m_image.RecvBytes() << "]\n"
            << "proSendByteNum[" << m_image.SendBytes() << "]\n"
            << "proRecvBytes[" << m_image.InputByte(index) << "]\n"
            << "proSendBytes[" << m_image.OutputByte(index) << "]\n"
            << "Input Data[" << m_image.InputBit(index) << "]\n"
            << "Output Data[" << m_image.OutputBit(index) << "]" << std::endl;
}

// Prints the byte, then its bits with the least significant first: byte 2 gives bits 16 to 23.
// Each value is fetched under its own lock, so a cycle running in between can make the bits differ
// from the byte.
void GatewayIOManager::PrintInputByte(const char* label, int index) {
  std::cout << label << "[" << index << " " << m_image.InputByte(index) << "]\n";
  for (int j = 0; j < 8; ++j) std::cout << "Input Data[" << m_image.InputBit(8L * index + j) << "]\n";
}

// The byte comes from the last built output and the bits from the current output image. A bit set
// since the last cycle therefore shows in its own line before it shows in the byte.
void GatewayIOManager::PrintOutputByte(const char* label, int index) {
  std::cout << label << "[" << index << " " << m_image.OutputByte(index) << "]\n";
  for (int j = 0; j < 8; ++j) std::cout << "Output Data[" << m_image.OutputBit(8L * index + j) << "]\n";
}

// Null parameters give an empty image, period 0 and a disabled gateway, so GetRunningState returns
// 0.
EthercatPIOManager::EthercatPIOManager(const std::string& name, boost::shared_ptr<ProfinetIOPara> para,
                                       AlarmManager* alarms)
    : GatewayIOManager(name, kProfinet, Count(para, &ProfinetIOPara::recv_byte_num),
                       Count(para, &ProfinetIOPara::send_byte_num), para ? para->swap_period : 0.0,
                       para && para->enable != 0, alarms) {
  addOperation("ShowDataAll", &EthercatPIOManager::ShowDataAll, this, RTT::ClientThread);
}

void EthercatPIOManager::ShowDataAll() {
  std::cout << "proRecvByteNum[" << m_image.RecvBytes() << "]\n"
            << "proSendByteNum[" << m_image.SendBytes() << "]\n";
  // Each image has its own bound within the common limit. With R = 8 and S = 40, the first 8
  // passes print both images, passes 8 to 31 print output only, and output bytes 32 to 39 are left
  // out.
  for (int i = 0; i < kShowAllBytes; ++i) {
    if (i < m_image.RecvBytes()) PrintInputByte("proRecvBytes", i);
    if (i < m_image.SendBytes()) PrintOutputByte("proSendBytes", i);
  }
  std::cout << std::flush;
}

EthernetIpManager::EthernetIpManager(const std::string& name, boost::shared_ptr<EthernetIpIOPara> para,
                                     AlarmManager* alarms)
    : GatewayIOManager(name, kEthernetIp, Count(para, &EthernetIpIOPara::recv_byte_num),
                       Count(para, &EthernetIpIOPara::send_byte_num), para ? para->swap_period : 0.0,
                       para && para->enable != 0, alarms) {
  addOperation("ShowRecData", &EthernetIpManager::ShowRecData, this, RTT::ClientThread);
  addOperation("ShowSendData", &EthernetIpManager::ShowSendData, this, RTT::ClientThread);
}

void EthernetIpManager::ShowRecData() {
  std::cout << "proRecvByteNum[" << m_image.RecvBytes() << "]\n";
  for (int i = 0; i < m_image.RecvBytes(); ++i) PrintInputByte("mRecvByteNum", i);
  std::cout << std::flush;
}

void EthernetIpManager::ShowSendData() {
  std::cout << "proSendByteNum[" << m_image.SendBytes() << "]\n";
  for (int i = 0; i < m_image.SendBytes(); ++i) PrintOutputByte("proSendBytes", i);
  std::cout << std::flush;
}
