// Pendant commands of the I/O: digital boards and the safety PLC type, system inputs and
// outputs, user signals and their values, the Profinet and EtherNet/IP gateways, analog
// I/O and the compact control box's analog channels. The Modbus link's commands are in
// robot_server_modbus.cpp.

#include <glog/logging.h>

#include <cstring>
#include <set>
#include <vector>

#include <boost/shared_array.hpp>

#include "database/logic/ethernet_ip_para_manager.h"
#include "database/logic/io_para_manager.h"
#include "database/logic/param_set.h"
#include "database/logic/profinet_para_manager.h"
#include "database/logic/series_io_para_manager.h"
#include "database/logic/signal_content_manager.h"
#include "database/logic/system_io_manager.h"
#include "network/hmi_handler_util.h"

namespace hmi {
namespace {

constexpr int kAnalogChannelTypes = 16;
constexpr const char* kAnalogTypeVariable = "QTN4_MINI_AIO_CHANEL_SIGNALTYPE";
constexpr uint16_t kSignalQueryReplyId = 3;

void Flush() {
  if (Host().sync) Host().sync();
}

// Sends `count` records of `size` bytes with the count as the argument.
bool ReplyCounted(RobotServerSocket& s, const HMICmd& cmd, const void* records, size_t count, size_t size) {
  s.SendResponse(cmd.tag, cmd.id, static_cast<uint16_t>(count), records, static_cast<int>(count * size));
  return true;
}

// Digital I/O commands the controller no longer serves: answered, nothing done.
bool IgnoredDigitalIO(RobotServerSocket& s, const HMICmd& cmd, int) { return s.Ack(cmd), true; }

bool GetIOConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 101, 0, *IOParaManager::Instance()->GetIOConfigParams());
}

bool SetIOConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t boards = Field<int32_t>(cmd, 0);
  const int32_t plc_type = Field<int32_t>(cmd, 20);
  // Board counts above what the stations leave room for would be cut at the next load.
  if (boards < 0 || boards > IOParaManager::kMaxIoBoards ||
      static_cast<uint32_t>(plc_type) > IOParaManager::kMaxSafePlcType) {
    LOG(ERROR) << "Invalid I/O config para";
    return s.Err(cmd), false;
  }
  IOParaManager& manager = *IOParaManager::Instance();
  IOConfigPara para = *manager.GetIOConfigParams();
  para.digital_io_board_num = para.di_board_num = para.do_board_num = boards;
  para.safe_plc_type = plc_type;
  if (!manager.SetIOConfigParams(para)) {
    LOG(ERROR) << "Set IOConfigParams failed";
    return s.Err(cmd), false;
  }
  s.Ack(cmd);
  Flush();
  return true;
}

bool GetOccupiedPorts(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::set<int> ports;
  if (cmd.arg == 0) {
    IOParaManager::Instance()->GetOccupiedDIPorts(ports);
  } else if (cmd.arg == 1) {
    IOParaManager::Instance()->GetOccupiedDOPorts(ports);
  } else {
    LOG(ERROR) << "Unkown support occupied I/O signal Type";
    return s.Err(cmd), false;
  }
  const std::vector<int32_t> list(ports.begin(), ports.end());
  return ReplyCounted(s, cmd, list.data(), list.size(), sizeof(int32_t));
}

bool GetSysIOContent(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (cmd.arg > 1) {
    LOG(ERROR) << "Unkown System IO Type in read sys IO contents";
    return s.Err(cmd), false;
  }
  SystemIOManager& manager = *SystemIOManager::Instance();
  const std::vector<SysIOSiganlContent>& list =
      cmd.arg == 0 ? manager.GetSysInputConfiguration() : manager.GetSysOutputConfiguration();
  return ReplyCounted(s, cmd, list.data(), list.size(), sizeof(SysIOSiganlContent));
}

bool SetSysIOContent(RobotServerSocket& s, const HMICmd& cmd, int) {
  const unsigned count = static_cast<unsigned>(cmd.len) / sizeof(SysIOSiganlContent);
  LOG(INFO) << "Get HMI_SET_SYS_IO_SIGNAL_CONTENT Ext[" << cmd.arg << "], GivenSysIONum[" << count << "]";
  if (cmd.arg > 1) {
    LOG(ERROR) << "Unkown System IO Type in write sys IO contents";
    return s.Err(cmd), false;
  }
  std::vector<SysIOSiganlContent> entries(count);
  if (count) std::memcpy(entries.data(), cmd.data, count * sizeof(SysIOSiganlContent));
  SystemIOManager& manager = *SystemIOManager::Instance();
  const bool done = cmd.arg == 0 ? manager.ConfigureSysInput(entries.data(), count)
                                 : manager.ConfigureSysOutput(entries.data(), count);
  if (!done) {
    LOG(ERROR) << "Set I/O Signal State failed";
    return s.Err(cmd), false;
  }
  Flush();
  s.Ack(cmd);
  s.Peers().m_reload_system_io_caller.send();
  return true;
}

bool GetSysIOList(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::vector<int> ids = s.Peers().m_get_sys_io_id_sets(static_cast<int>(cmd.arg));
  const std::vector<int32_t> list(ids.begin(), ids.end());
  s.SendResponse(cmd.tag, 155, 0, list.data(), static_cast<int>(list.size() * sizeof(int32_t)));
  return true;
}

bool GetSignalIds(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<int> ids;
  SignalContentManager::Instance()->GetSignalContentIDSet(ids, static_cast<int>(cmd.arg));
  const std::vector<int32_t> list(ids.begin(), ids.end());
  return ReplyCounted(s, cmd, list.data(), list.size(), sizeof(int32_t));
}

// A signal record of the payload (insert and update); false when the payload is short.
bool SignalRecord(const HMICmd& cmd, SignalContent& record) {
  if (cmd.len < static_cast<int>(sizeof(SignalContent))) return false;
  std::memcpy(&record, cmd.data, sizeof(record));
  record.name[sizeof(record.name) - 1] = '\0';
  return true;
}

bool ConfigureSignal(RobotServerSocket& s, const HMICmd& cmd, int) {
  SignalContentManager& manager = *SignalContentManager::Instance();
  SignalContent record;
  const bool with_record = cmd.arg == 0 || cmd.arg == 2;
  if ((with_record && !SignalRecord(cmd, record)) || (!with_record && cmd.len < 4)) {
    LOG(ERROR) << "Signal configure command[" << cmd.arg << "] with a payload of " << cmd.len << " bytes";
    return s.Err(cmd), false;
  }
  switch (cmd.arg) {
    case 0: {
      LOG(WARNING) << "signal id = " << record.id;
      LOG(WARNING) << "signal physicalBoard:" << record.physicalBoard;
      LOG(WARNING) << "signal type:" << record.signalType;
      LOG(WARNING) << "signal startAddr:" << record.startMappingAddr;
      LOG(WARNING) << "signal endAddr:" << record.endMappingAddr;
      LOG(WARNING) << "signal name:" << record.name;
      int id = 0;
      if (!manager.InsertSignalContent(record, id)) {
        LOG(ERROR) << "Insert signal failed";
        return s.Err(cmd), false;
      }
      Flush();
      ReplyValue(s, cmd, 112, 0, static_cast<int32_t>(id));
      break;
    }
    case 1:
      if (!manager.DelSignalContent(Field<int32_t>(cmd, 0))) {
        s.Err(cmd);
        LOG(ERROR) << "HMI remove signal failed";
        return false;
      }
      Flush();
      s.Ack(cmd);
      break;
    case 2:
      if (!manager.UpdateSignalContent(record.id, record)) {
        s.Err(cmd);
        LOG(ERROR) << "HMI update signal failed";
        return false;
      }
      Flush();
      s.Ack(cmd);
      break;
    case 3: {
      SignalContent found;
      if (!SignalContentManager::ReadSignal(Field<int32_t>(cmd, 0), found)) {
        s.Err(cmd);
        LOG(ERROR) << "HMI Query signal failed";
        return false;
      }
      s.SendResponse(cmd.tag, kSignalQueryReplyId, 3, &found, sizeof(found));
      return true;
    }
    default:
      s.Err(cmd);
      LOG(ERROR) << "Received invalid signal configure ext command";
      return false;
  }
  s.Peers().m_reset_io_module_caller.send();
  return true;
}

bool SetInputSimulation(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t mode = Field<int32_t>(cmd, 0);
  if (mode != 0 && mode != 1) {
    LOG(ERROR) << "Invalid Simu Mode params";
    return s.Err(cmd), false;
  }
  s.Peers().m_input_signal_simu_mode.set(mode == 1);
  return s.Ack(cmd), true;
}

bool SetSignalValues(RobotServerSocket& s, const HMICmd& cmd, int) {
  const unsigned count = static_cast<unsigned>(cmd.len) / sizeof(IOValuePOD);
  std::vector<IOValuePOD> records(count);
  if (count) std::memcpy(records.data(), cmd.data, count * sizeof(IOValuePOD));
  if (!s.Peers().m_IO_signal_value_set(static_cast<int>(cmd.arg), records.data(), count)) {
    LOG(ERROR) << "Set IO signal Value failed";
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

bool GetSignalValues(RobotServerSocket& s, const HMICmd& cmd, int) {
  boost::shared_array<IOValuePOD> values;
  const unsigned count = s.Peers().m_IO_signal_value_get(static_cast<int>(cmd.arg), values);
  s.SendResponse(cmd.tag, 121, 0, values.get(), values ? static_cast<int>(count * sizeof(IOValuePOD)) : 0);
  return true;
}

// Field-bus gateways.

bool GetProfinetConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  const boost::shared_ptr<ProfinetIOPara> para = ProfinetParaManager::Instance()->GetProfinetIOParams();
  if (!para) {
    LOG(ERROR) << "HMI_GET_PIO_CONFIG_PARA failed";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 108, 0, *para);
}

bool SetProfinetConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  ProfinetIOPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  para.dev_name[sizeof(para.dev_name) - 1] = '\0';
  if (!ProfinetParaManager::Instance()->UpdateParams(para)) {
    s.Err(cmd);
    LOG(ERROR) << "Set Profinet IO Params failed";
    return false;
  }
  return s.Ack(cmd), true;
}

bool GetProfinetState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 110, 0, static_cast<int32_t>(s.Peers().m_get_profinet_io_states()));
}

bool GetEthernetIpConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  const boost::shared_ptr<EthernetIpIOPara> para = EthernetIpParaManager::Instance()->GetEthernetIpIOParams();
  if (!para) {
    LOG(ERROR) << "HMI_GET_EIO_CONFIG_PARA failed";
    return s.Err(cmd), false;
  }
  return ReplyValue(s, cmd, 140, 0, *para);
}

bool SetEthernetIpConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  EthernetIpIOPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  para.dev_name[sizeof(para.dev_name) - 1] = '\0';
  LOG(INFO) << "Enable state[" << (para.enable ? 1 : 0) << "]";
  if (!EthernetIpParaManager::Instance()->UpdateParams(para)) {
    s.Err(cmd);
    LOG(ERROR) << "Set EthernetIp IO Params failed";
    return false;
  }
  return s.Ack(cmd), true;
}

bool GetEthernetIpState(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 142, 0, static_cast<int32_t>(s.Peers().m_get_ethernet_ip_io_states()));
}

// Analog I/O.

bool GetAnalogConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  return ReplyValue(s, cmd, 256, 0, *AIOParaManager::Instance()->GetAIOParams());
}

// The system variable `name` when it has the shape `spec` asks for, else null (logged).
SymbolRecord* Shaped(const rc::params::VarSpec& spec, int min_elements = 1) {
  SymbolRecord* var = Variable(spec.name);
  std::string why = "not found";
  if (var && rc::params::Matches(*var, spec, why) && rc::params::ElementCount(*var) >= min_elements) return var;
  LOG(ERROR) << "system variable " << spec.name << " " << (var ? why : "not found");
  return nullptr;
}

bool SetAnalogConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  AIOPara para;
  std::memcpy(&para, cmd.data, sizeof(para));
  // Channel counts outside the board's range would be cut at the next start.
  if (para.ai_channel_num < 0 || para.ai_channel_num > AIOParaManager::kMaxChannels || para.ao_channel_num < 0 ||
      para.ao_channel_num > AIOParaManager::kMaxChannels) {
    LOG(ERROR) << "Invalid analog I/O channel numbers";
    return s.Err(cmd), false;
  }
  using rc::params::VarSpec;
  SymbolRecord* enable = Shaped(VarSpec{"ANALOG_IO_ENABLE", kTypeBool, false});
  SymbolRecord* outputs = Shaped(VarSpec{"ANALOG_OUTPUT_CHANNEL_NUM", kTypeInt, false});
  SymbolRecord* inputs = Shaped(VarSpec{"ANALOG_INPUT_CHANNEL_NUM", kTypeInt, false});
  SymbolRecord* board = Shaped(VarSpec{"ANALOG_BOARD_TYPE", kTypeInt, false});
  if (!enable || !outputs || !inputs || !board) return s.Err(cmd), false;
  VariableChange change;
  rc::params::SetBool(change.Edit(*enable), para.enable != 0);
  rc::params::SetInt(change.Edit(*outputs), para.ao_channel_num);
  rc::params::SetInt(change.Edit(*inputs), para.ai_channel_num);
  rc::params::SetInt(change.Edit(*board), para.board_type);
  if (!SaveGlobal(change)) {
    s.Err(cmd);
    LOG(INFO) << "write AIO para failed!";
    return false;
  }
  Flush();
  return s.Ack(cmd), true;
}

SymbolRecord* AnalogTypes() {
  return Shaped(rc::params::VarSpec{kAnalogTypeVariable, kTypeInt, true}, kAnalogChannelTypes);
}

bool SetAnalogTypes(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_SET_AIO_SIGNALTYPE Command";
  SymbolRecord* types = AnalogTypes();
  if (!types) return s.Err(cmd), false;
  VariableChange change;
  for (int k = 0; k < kAnalogChannelTypes; ++k) rc::params::SetInt(change.Edit(*types), Field<int32_t>(cmd, 4 * k), k);
  if (!SaveThroughController(s, change)) {
    LOG(INFO) << "Update HMI_SET_AIO_SIGNALTYPE failed!";
    return s.Err(cmd), false;
  }
  // The board takes the types once they are stored.
  s.Peers().m_set_mini_aio_signal_type(static_cast<int*>(types->GetValue()));
  return s.Ack(cmd), true;
}

bool GetAnalogTypes(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_AIO_SIGNALTYPE Command";
  SymbolRecord* types = AnalogTypes();
  if (!types) return s.Err(cmd), false;
  int32_t values[kAnalogChannelTypes];
  for (int k = 0; k < kAnalogChannelTypes; ++k) values[k] = rc::params::IntOf(*types, k);
  s.SendResponse(cmd.tag, 307, 0, values, sizeof(values));
  return true;
}

bool GetCompactBoxState(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_QTN4_STATE Command";
  return ReplyValue(s, cmd, 308, 0, static_cast<uint8_t>(s.Peers().m_Isqtn4.get() ? 1 : 0));
}

bool GetCompactBoxBoards(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_MINI_IOBOARDLIST Command";
  const std::vector<int> boards = s.Peers().m_get_mini_aio_list();
  int32_t slots[4] = {-1, -1, -1, -1};
  for (size_t k = 0; k < boards.size() && k < 4; ++k) slots[k] = boards[k];
  if (boards.empty()) {
    LOG(INFO) << "IO板列表为空，控制柜中未插入任何IO板！";
    s.SendResponse(cmd.tag, HMI_ACK, 0, slots, sizeof(slots));
    return true;
  }
  s.SendResponse(cmd.tag, 309, 0, slots, sizeof(slots));
  return true;
}

}  // namespace

void RegisterIOHandlers() {
  for (uint16_t id : {32, 33, 86, 93, 94}) RegisterHandler(id, IgnoredDigitalIO);
  RegisterHandler(101, GetIOConfig);
  RegisterHandler(102, SetIOConfig, 24);
  RegisterHandler(103, GetSysIOContent);
  RegisterHandler(104, SetSysIOContent);
  RegisterHandler(105, GetOccupiedPorts);
  RegisterHandler(108, GetProfinetConfig);
  RegisterHandler(109, SetProfinetConfig, sizeof(ProfinetIOPara));
  RegisterHandler(110, GetProfinetState);
  RegisterHandler(111, GetSignalIds);
  RegisterHandler(112, ConfigureSignal);
  RegisterHandler(119, SetInputSimulation, 4);
  RegisterHandler(120, SetSignalValues);
  RegisterHandler(121, GetSignalValues);
  RegisterHandler(140, GetEthernetIpConfig);
  RegisterHandler(141, SetEthernetIpConfig, sizeof(EthernetIpIOPara));
  RegisterHandler(142, GetEthernetIpState);
  RegisterHandler(155, GetSysIOList);
  RegisterHandler(256, GetAnalogConfig);
  RegisterHandler(257, SetAnalogConfig, sizeof(AIOPara));
  RegisterHandler(306, SetAnalogTypes, kAnalogChannelTypes * 4);
  RegisterHandler(307, GetAnalogTypes);
  RegisterHandler(308, GetCompactBoxState);
  RegisterHandler(309, GetCompactBoxBoards);
}

}  // namespace hmi
