// HardwareComponent: opening the bus and bringing the devices up.
#include <glog/logging.h>

#include <chrono>
#include <thread>

#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/force_control_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/profinet_para_manager.h"
#include "dev/hardware_component.h"

namespace {

void SleepMs(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Drive errors reported only once per start-up: HCFA drives' code 12.
const std::pair<int32_t, uint16_t> kOnceReportedErrors[] = {{0x116C7, 12}};

}  // namespace

bool HardwareComponent::startHook() {
  LOG(INFO) << " hardware component startHook!";
  SleepMs(m_pauses.start_wait_ms);
  m_is_hardware_idle = true;
  if (!m_link) {
    LOG(ERROR) << "HardwareComponent is not configured, no EtherCAT master link";
    return false;
  }
  m_link->SetBusStartPauses(m_pauses.bus);
  const int result = m_link->OpenDevice(m_bus.config_kind, m_bus.eni_file.c_str(), m_bus.name_limit, m_bus.dcm_mode);
  if (result != 0) {
    m_error_code = m_link->AlarmCode();
    return false;
  }
  return true;
}

void HardwareComponent::OnPreOPHandler() {
  for (std::size_t i = 0; i < m_axis_group.Size(); ++i) m_axis_group.At(i).Servo().PreOPHandler();
  SleepMs(static_cast<long>(m_period * 10000));
}

int HardwareComponent::AddIOBoard(uint16_t station) {
  std::unique_ptr<IOBoardInstance> board(new IOBoardInstance(station));
  const int result = board->Init();
  if (result != 0) {
    LOG(ERROR) << "New Serial IO Board instance init failed!";
    return result;
  }
  m_io_boards.push_back(std::move(board));
  return 0;
}

void HardwareComponent::InitErrorCodeMapTableWithFlag() {
  for (const auto& error : kOnceReportedErrors) m_error_code_triggers.push_back({error.first, error.second, true});
}

int HardwareComponent::InitHardware() {
  LOG(INFO) << "Init Hardware...";
  if (!m_link) {
    LOG(ERROR) << "HardwareComponent is not configured, no EtherCAT master link";
    return kBadArgument;
  }
  int result =
      m_link->ConfigureAfterConnection(m_bus.config_kind, m_bus.eni_file.c_str(), m_bus.name_limit, m_bus.dcm_mode);
  if (result != 0) {
    LOG(ERROR) << "Configure After Connection failed!";
    m_error_code = m_link->AlarmCode();
    m_error_arg_list = m_link->AlarmText();
    m_link->ClearAlarmText();
    return result;
  }

  uint32_t failed = 0;
  if (m_axis_group.InitCommunication(failed) != 0) {
    const int type = m_mech_type.get();
    const uint32_t own_axes = (type == 9 || type == 10) ? 4 : type == 11 ? 3 : 6;
    if (failed < own_axes) {
      m_error_code = "38011";
      m_error_arg_list = std::to_string(failed + 1);
    } else {
      m_error_code = "38018";
    }
    LOG(ERROR) << "servo communication init failed";
    return kServoCommFailed;
  }

  // Safety PLC.
  const boost::shared_ptr<IOConfigPara> io = IOParaManager::Instance()->GetIOConfigParams();
  std::unique_ptr<SafetyPLCInstance> plc;
  m_first_board_index = 0;
  switch (io->safe_plc_type) {
    case 0:
      LOG(INFO) << "Safety PLC Module Device Vendor [ReeR]";
      plc.reset(new ReeRSPLCInstace(3001));
      break;
    case 1:
      LOG(INFO) << "Safety PLC Module Device Vendor [DOVRA]";
      plc.reset(new DovraSPLCInstance(2001));
      m_first_board_index = 1;
      break;
    case 2: {
      EC_T_CFG_SLAVE_INFO configured;
      EC_T_BUS_SLAVE_INFO found;
      const int64_t configured_revision =
          emGetCfgSlaveInfo(0, EC_TRUE, 2001, &configured) == EC_E_NOERROR ? configured.dwRevisionNumber : -1009;
      const int64_t bus_revision =
          emGetBusSlaveInfo(0, EC_TRUE, 2001, &found) == EC_E_NOERROR ? found.dwRevisionNumber : -1009;
      m_first_board_index = 1;
      if (configured_revision != bus_revision) {
        LOG(ERROR) << "xml文件信息和实际硬件扫描到的从站信息版本号不匹配，按照旧版本mini板固件启动";
        m_error_code = "38025";
        return kBadArgument;
      }
      if (configured_revision == 1) {
        LOG(INFO) << "Safety PLC Module Device Vendor [DOVRA_MINI_V2]";
        plc.reset(new DovraMiniV2SPLCInstance(2001));
        m_is_qtn4 = true;
      } else {
        LOG(INFO) << "Safety PLC Module Device Vendor [DOVRA_MINI]";
        plc.reset(new DovraMiniSPLCInstance(2001));
        m_is_qtn4 = false;
      }
      break;
    }
    default:
      break;
  }
  if (io->safe_plc_enable == 0) plc.reset();
  if (plc) {
    const int r = plc->Init();
    if (r != 0) {
      m_error_code = "38014";
      LOG(ERROR) << "Safety PLC instance init failed, err[" << r << "]";
      return r;
    }
  }
  {
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
    m_safety_plc = std::move(plc);
  }

  // Digital boards.
  for (int k = m_first_board_index; k < io->digital_io_board_num; ++k) {
    if (AddIOBoard(static_cast<uint16_t>(2001 + k)) != 0) {
      m_error_code = "38012";
      LOG(ERROR) << "Digital IO Module init failed, Index[" << k << "]";
      return kIoBoardFailed;
    }
  }

  // Analog boards.
  if (m_ect_aio.outputs_enabled) {
    LOG(WARNING) << "AIO board type :" << m_ect_aio.board_type;
    m_ao_board.reset(new AOBoardInstance(AnalogOutputStation(m_ect_aio.board_type), m_ect_aio.board_type));
    if (m_ao_board->Init() != 0) {
      m_error_code = "38023";
      LOG(ERROR) << "Analog output Module init failed.";
      return kIoBoardFailed;
    }
  }
  if (m_ect_aio.inputs_enabled) {
    m_ai_board.reset(new AIBoardInstance(AnalogInputStation(m_ect_aio.board_type), m_ect_aio.board_type));
    if (m_ai_board->Init() != 0) {
      m_error_code = "38024";
      LOG(ERROR) << "Analog input Module init failed.";
      return kIoBoardFailed;
    }
  }

  // Field-bus gateways.
  if (m_pio_para->enable != 0 && m_pio_para->work_mode == 1) {
    m_pio.reset(new ProfinetIOInstance(4001));
    result = m_pio->Init(m_pio_para->recv_byte_num, m_pio_para->send_byte_num);
    if (result != 0) {
      m_error_code = result == ProfinetIOInstance::kSizeMismatch ? "38020" : "38013";
      m_pio_inited = false;
      LOG(ERROR) << "Init profinet IO failed";
      if (m_hw_ports.pdo.connected()) m_hw_ports.pdo.disconnect();
      if (m_hw_ports.pdi.connected()) m_hw_ports.pdi.disconnect();
      return result;
    }
    m_pio_inited = true;
  }
  if (m_eip_para->enable != 0) {
    m_eip.reset(new EthernetIpIOInstance(5001));
    result = m_eip->Init(m_eip_para->recv_byte_num, m_eip_para->send_byte_num);
    if (result != 0) {
      m_error_code = result == EthernetIpIOInstance::kSizeMismatch ? "38021" : "38017";
      m_eio_inited = false;
      LOG(ERROR) << "Init EthernetIpIOInstance failed";
      if (m_hw_ports.eip_do.connected()) m_hw_ports.eip_do.disconnect();
      if (m_hw_ports.eip_di.connected()) m_hw_ports.eip_di.disconnect();
      return result;
    }
    m_eio_inited = true;
  }

  // Conveyor encoder.
  if (m_conveyor_enable) {
    const int k = 0;
    boost::shared_ptr<OuterEncoderInstance> encoder(new OuterEncoderInstance(static_cast<uint16_t>(6001 + k)));
    result = encoder->Init();
    if (result != 0) {
      m_error_code = "38019";
      m_error_arg_list = std::to_string(k + 1);
      LOG(ERROR) << "Init OuterEncoderInstance[" << k << "] failed";
      return result;
    }
    m_encoders.push_back(encoder);
  }

  // Force sensor.
  if (ForceControlOn()) {
    const int model = ForceControlParaManager::Instance()->GetFCSensorModel();
    std::unique_ptr<ForceSensorInstance> sensor;
    if (model == 1) {
      sensor.reset(new OptoForceSensorInstance(7001));
    } else if (model == 0) {
      sensor.reset(new ATIForceSensorInstance(7001));
    } else {
      m_error_code = "38022";
      LOG(ERROR) << "Force/Torque Sensor vendor not support";
      return 1;
    }
    result = sensor->Init();
    if (result != 0) {
      m_error_code = "38022";
      LOG(ERROR) << "New ForceSensorInstance init failed!";
      return result;
    }
    m_force_sensor = std::move(sensor);
  }

  result = m_link->StartEthercatBus();
  if (result != 0) {
    LOG(ERROR) << "Start EtherCAT Bus failed!";
    m_error_code = "38010";
    return result;
  }

  InitErrorCodeMapTableWithFlag();
  LOG(INFO) << "Hardware module init finish";
  ClearAlarm();

  m_is_switching_mode = true;
  if (m_axis_group.SetControlMode(8) != 0) LOG(ERROR) << "Set control mode to CSP failed";
  m_is_switching_mode = false;
  {
    std::lock_guard<RTT::os::MutexRecursive> hold(ImageLock());
    std::vector<int32_t> counts(m_axis_group.Size(), 0);
    m_axis_group.GetMotorPos(counts);
    m_axis_group.SetMotorPos(counts);
    m_hardware_inited = true;
  }
  SleepMs(2 * static_cast<long>(m_period * 1000));
  return 0;
}

int HardwareComponent::RestartEthercatBus() {
  LOG(INFO) << "Will Restart Ethercat Bus..";
  return m_link ? m_link->RestartEthercatBus() : 0;
}

void HardwareComponent::OpenEcDiagMode() {
  if (m_link) m_link->OpenEcDiagMode();
}

bool HardwareComponent::AllDevsOperational() { return m_link ? m_link->AllDevsOperational() : true; }
