// Pendant commands of accounts and connectivity: operator accounts and the password of
// the controller's system account, the service network interfaces, the MAC address, the
// stored socket and the list of user sockets, stored serial-port settings and the
// serial devices present.

#include <boost/asio/ip/address.hpp>
#include <glog/logging.h>

#include <cstring>
#include <string>
#include <vector>

#include "alarm/alarm_manager.h"
#include "database/logic/serial_para_manager.h"
#include "database/logic/user_manager.h"
#include "network/hmi_handler_util.h"
#include "network/socket_manager.h"
#include "util/common_function.h"
#include "util/file/file_replace.h"
#include "util/net/net_config.h"
#include "util/path/fixed_path.h"

namespace hmi {
namespace {

// ---- operator accounts and the system account ----------------------------------------

constexpr int kUserNameField = 40;

enum UserAction { kAddUser = 0, kVerifyUser = 2, kUpdateUser = 3, kCheckIdle = 4 };

// Clears a password held in a buffer before it is released.
void Wipe(char* text, size_t size) {
  volatile char* p = text;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}
void Wipe(std::string& text) {
  if (!text.empty()) Wipe(&text[0], text.size());
}

User UserOf(const HMICmd& cmd) {
  User user;
  user.id = Field<int32_t>(cmd, 0);
  user.level = Field<int32_t>(cmd, 4);
  const std::string name = PayloadText(cmd, 8, kUserNameField - 1);
  std::string password = PayloadText(cmd, 48, kUserNameField - 1);
  name.copy(user.name, sizeof(user.name) - 1);
  password.copy(user.password, sizeof(user.password) - 1);
  Wipe(password);
  return user;
}

bool UserManage(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int action = cmd.arg;
  if (action == kCheckIdle) {
    HmiPeers& p = s.Peers();
    const bool busy = !p.m_mu_busy_caller.ready() || p.m_mu_busy_caller();
    return busy ? (s.Err(cmd), false) : (s.Ack(cmd), true);
  }
  if (action != kAddUser && action != kVerifyUser && action != kUpdateUser) return true;  // not answered
  if (cmd.len < static_cast<int>(sizeof(User))) return s.Err(cmd), false;
  User user = UserOf(cmd);
  struct WipeOnExit {
    User& user;
    ~WipeOnExit() { Wipe(user.password, sizeof(user.password)); }
  } wipe{user};
  UserManager* users = UserManager::GetInstance();
  switch (action) {
    case kAddUser: {
      const int result = users->AddUser(user, false);
      if (result == 0) {
        // The manager answers from the accounts it has loaded: the new one is loaded at
        // once, so that it can log in without a restart.
        if (users->InitUserTable(false) != 0) LOG(ERROR) << "Reload of the user table failed";
        return s.Ack(cmd), true;
      }
      return s.Err(cmd, static_cast<uint16_t>(result & 0xFFFF)), false;
    }
    case kVerifyUser:
      return users->VerifyUser(user.name, user.password, user.level) ? (s.Ack(cmd), true) : (s.Err(cmd), false);
    default: {
      UserAccount stored;
      if (!UserManager::ReadUser(user.name, stored)) {
        LOG(WARNING) << "Update user: no user named [" << user.name << "]";
        return s.Err(cmd), false;
      }
      user.id = stored.id;
      return users->UpdateUser(user, false) == 0 ? (s.Ack(cmd), true) : (s.Err(cmd), false);
    }
  }
}

// The controller's operating-system account and the setting that holds its reset
// password (first line; readable by the controller's account only). No built-in value:
// without the setting the account is not touched.
constexpr const char* kSystemAccount = "tovik";
constexpr const char* kResetPasswordSetting = "/home/tovik/robotcfg/reset_password";
constexpr size_t kMaxSettingSize = 4096;

std::string ResetPassword() {
  std::string text;
  if (!util::file::ReadRegularFile(util::path::FixedPath(kResetPasswordSetting), text, kMaxSettingSize)) return "";
  std::string line = text.substr(0, text.find('\n'));
  Wipe(text);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ResetUserPassword(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_RESET_USER_PWD Command";
  s.Ack(cmd);
  std::string password = ResetPassword();
  // A colon or a line break would make chpasswd read another account or line.
  if (password.empty() || password.find_first_of(":\n") != std::string::npos) {
    Wipe(password);
    LOG(ERROR) << "No usable reset password is configured, the account is left as it is";
    return s.Err(cmd), false;
  }
  std::string line = std::string(kSystemAccount) + ":" + password + "\n";
  Wipe(password);
  const int status = Host().run_with_input ? Host().run_with_input({"chpasswd"}, line) : -1;
  Wipe(line);
  if (status != 0) {
    LOG(ERROR) << "Reset password of the controller account failed, chpasswd status " << status;
    return s.Err(cmd), false;
  }
  return s.Ack(cmd), true;
}

// ---- service network interfaces ------------------------------------------------------

#pragma pack(push, 4)
struct IpConfigInformation {
  int32_t interface;
  char address[16];
  char netmask[16];
  char gateway[16];
  char dns[16];
};
#pragma pack(pop)
static_assert(sizeof(IpConfigInformation) == 68, "IpConfigInformation is 68 bytes");

const char* InterfaceName(int32_t interface) {
  switch (interface) {
    case 0:
      return "eth2";
    case 1:
      return "eth3";
    default:
      return nullptr;
  }
}

// Empty, or four decimal numbers 0..255 separated by dots, nothing else.
bool IsEmptyOrIPv4(const std::string& text) {
  if (text.empty()) return true;
  int parts = 0;
  size_t at = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (at == text.size()) return parts == 4;
    if (text[at] != '.' || parts == 4) return false;
    ++at;
  }
}

bool SetIpConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  const int32_t interface = Field<int32_t>(cmd, 0);
  const std::string address = PayloadText(cmd, 4, 16);
  const std::string netmask = PayloadText(cmd, 20, 16);
  const std::string gateway = PayloadText(cmd, 36, 16);
  const std::string dns = PayloadText(cmd, 52, 16);
  LOG(INFO) << "Recv HMI_SET_IP_CONFIG_INFORMATION cmd";
  const char* name = InterfaceName(interface);
  for (const std::string* text : {&address, &netmask, &gateway, &dns}) {
    if (!IsEmptyOrIPv4(*text)) {
      LOG(ERROR) << "HMI_SET_IP_CONFIG_INFORMATION: not an IPv4 address, nothing changed";
      return s.Err(cmd), false;
    }
  }
  // Logged only once the texts are known to be plain addresses.
  LOG(INFO) << "Setting change, change controller network address, type[" << interface << "], address[" << address
            << "],netmask = " << netmask << ",dns = " << dns << ",gateway = " << gateway;
  if (!name) return s.Err(cmd), false;
  util::net::NetConfig config;
  config.mode = "static";
  config.address = address;
  config.netmask = netmask;
  config.gateway = gateway;
  config.dns = dns;
  config.name = name;
  util::net::NetConfigManager* manager = util::net::NetConfigManager::GetInstance();
  if (!manager->SetNetConfig(config)) {
    LOG(ERROR) << "HMI_SET_IP_CONFIG_INFORMATION set net config failed !";
    return s.Err(cmd), false;
  }
  if (!util::net::FlushNicToFile(manager->GetNetConfig())) {
    LOG(ERROR) << "HMI_SET_IP_CONFIG_INFORMATION write network interfaces failed !";
    return s.Err(cmd), false;
  }
  Host().sync();
  LOG(INFO) << "Update HMI_SET_IP_CONFIG_INFORMATION success";
  return s.Ack(cmd), true;
}

// Copies a text into a zero-padded field: at most width - 1 characters, or the whole
// width (then without a terminating zero) when `full` is set.
void CopyText(const std::string& text, char* field, size_t width, bool full = false) {
  std::memset(field, 0, width);
  text.copy(field, full ? width : width - 1);
}

bool GetIpConfig(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Recv HMI_GET_IP_CONFIG_INFORMATION cmd";
  const int32_t interface = Field<int32_t>(cmd, 0);
  const char* name = InterfaceName(interface);
  if (!name) {
    LOG(ERROR) << "HMI_GET_IP_CONFIG_INFORMATION undefined ip type !";
    return s.Err(cmd), false;
  }
  LOG(INFO) << (interface == 0 ? "HMI_GET_IP_CONFIG_INFORMATION get debug net info"
                               : "HMI_GET_IP_CONFIG_INFORMATION get vision net info");
  std::string wanted = name;
  const util::net::NetConfig config = util::net::GetNetConfigByName(wanted);
  IpConfigInformation info;
  std::memset(&info, 0, sizeof(info));
  info.interface = interface;
  CopyText(config.address, info.address, sizeof(info.address));
  CopyText(config.netmask, info.netmask, sizeof(info.netmask));
  CopyText(config.gateway, info.gateway, sizeof(info.gateway));
  CopyText(config.dns, info.dns, sizeof(info.dns));
  return ReplyValue(s, cmd, cmd.id, 0, info);
}

bool GetMac(RobotServerSocket& s, const HMICmd& cmd, int) {
  if (SimuMode()) {
    static const char kSimulated[] = "FF:FF:FF:FF:FF:FF";
    s.SendResponse(cmd.tag, cmd.id, cmd.arg, kSimulated, sizeof(kSimulated));
    return true;
  }
  char mac[18] = {0};
  if (GetMacAddress(mac, sizeof(mac)) != 17) {
    s.Err(cmd);
    LOG(INFO) << "get mac address failed!";
    return false;
  }
  s.SendResponse(cmd.tag, cmd.id, cmd.arg, mac, 17);
  return true;
}

// ---- stored socket and user sockets -----------------------------------------------------

constexpr int kSocketSuffixField = 11;
constexpr const char* kSocketAlarmCreate = "13050";
constexpr int32_t kMaxSocketPort = 65535;

// What makes the stored socket's settings unusable, or empty when they describe a socket
// the controller can make: a name, a client or a server, a port of TCP's range, and for a
// client its peer's address.
std::string SocketSettingsFault(const std::string& name, const std::string& ip, int32_t port, int32_t type) {
  if (name.empty()) return "no name";
  if (type != SOCKET_CLIENT && type != SOCKET_SERVER) {
    return "type " + std::to_string(type) + " is neither client nor server";
  }
  if (port < 1 || port > kMaxSocketPort) return "port " + std::to_string(port) + " is outside 1 to 65535";
  boost::system::error_code ec;
  if (type == SOCKET_CLIENT) boost::asio::ip::make_address(ip, ec);
  if (ec) return "address \"" + ip + "\" is not an IP address";
  return std::string();
}

bool SetStatePublishSocket(RobotServerSocket& s, const HMICmd& cmd, int) {
  LOG(INFO) << "Receive HMI HMI_SET_STATE_PUBLISH_SOCKET command";
  const std::string name = PayloadText(cmd, 0, 16);
  const std::string ip = PayloadText(cmd, 16, 16);
  const int32_t port = Field<int32_t>(cmd, 32);
  const int32_t type = Field<int32_t>(cmd, 36);
  const bool reconnect = Field<uint8_t>(cmd, 44) != 0;
  std::string suffix = PayloadText(cmd, 45, kSocketSuffixField);
  if (suffix.empty()) suffix = "\r";
  LOG(INFO) << "Setting change, create/open publish socket, IPv4[" << ip << "], Port[" << port << "], type[" << type
            << "], suffix[" << suffix << "]";
  LOG(INFO) << "Socket state:" << cmd.arg;

  // All six are checked before any is written, so that a missing one changes nothing.
  SymbolRecord* ip_var = TypedVariable("SOCKET_IP", kTypeString);
  SymbolRecord* port_var = TypedVariable("SOCKET_PORT", kTypeInt);
  SymbolRecord* name_var = TypedVariable("SOCKET_NAME", kTypeString);
  SymbolRecord* type_var = TypedVariable("SOCKET_TYPE", kTypeInt);
  SymbolRecord* reconnect_var = TypedVariable("SOCKET_RECONNECT_ENABLE", kTypeBool);
  SymbolRecord* suffix_var = TypedVariable("SOCKET_SUFFIX", kTypeString);
  if (!reconnect_var) {
    s.Err(cmd);
    LOG(ERROR) << "can not find field SOCKET_RECONNECT_ENABLE in varnos.db !";
    return false;
  }
  if (!ip_var || !port_var || !name_var || !type_var || !suffix_var) {
    s.Err(cmd);
    LOG(ERROR) << "system variable of the stored socket not found";
    return false;
  }
  // Settings are stored only once they describe a socket and the request took them: a
  // refused create stores nothing, and a close stores only settings the next start can
  // make a socket of (it closes by the name alone).
  const std::string fault = SocketSettingsFault(name, ip, port, type);
  VariableChange change;
  SetText(change.Edit(*ip_var), ip);
  SetScalar(change.Edit(*port_var), port);
  SetText(change.Edit(*name_var), name);
  SetScalar(change.Edit(*type_var), type);
  SetScalar(change.Edit(*reconnect_var), reconnect);
  SetText(change.Edit(*suffix_var), suffix);

  SocketManager* sockets = SocketManager::GetInstance();
  if (cmd.arg == 0) {
    int result = -1;
    const bool registered = sockets->IsEndpointExist(name);
    if (fault.empty()) {
      SocketType socket_type = static_cast<SocketType>(type);
      result = sockets->CreateSocket(ip, port, name, socket_type, suffix, false);
    } else {
      LOG(ERROR) << "The stored socket's settings are refused: " << fault;
    }
    if (result != 0) {
      s.Err(cmd);
      LOG(ERROR) << "Creat socket failed";
      AlarmManager::Instance()->ReportLogInfo(kSocketAlarmCreate, ALARM_SOURCE_PROGRAM, name, ALARM_LEVEL_MINOR,
                                              false);
      return false;
    }
    // A socket whose settings cannot be stored (a full disk) is not kept: the next start
    // would not make it.
    if (!SaveGlobal(change)) {
      if (!registered) sockets->CloseSocket(name, true);
      s.Err(cmd);
      LOG(ERROR) << "The stored socket's settings could not be stored";
      return false;
    }
    s.Ack(cmd);
    LOG(INFO) << "Successful creat socket!";
    return true;
  }
  if (!fault.empty()) {
    LOG(WARNING) << "The stored socket's settings are kept as they were (" << fault << "); closing " << name;
  } else if (!SaveGlobal(change)) {
    s.Err(cmd);
    LOG(ERROR) << "The stored socket's settings could not be stored";
    return false;
  }
  if (sockets->CloseSocket(name, true)) {
    s.Ack(cmd);
    LOG(INFO) << "Successful close socket!";
    return true;
  }
  s.Err(cmd);
  LOG(ERROR) << "Close socket failed";
  return false;
}

bool GetStatePublishSocket(RobotServerSocket& s, const HMICmd& cmd, int) {
  SymbolRecord* ip_var = TypedVariable("SOCKET_IP", kTypeString);
  SymbolRecord* port_var = TypedVariable("SOCKET_PORT", kTypeInt);
  SymbolRecord* name_var = TypedVariable("SOCKET_NAME", kTypeString);
  SymbolRecord* type_var = TypedVariable("SOCKET_TYPE", kTypeInt);
  SymbolRecord* suffix_var = TypedVariable("SOCKET_SUFFIX", kTypeString);
  if (!ip_var || !port_var || !name_var || !type_var || !suffix_var) {
    LOG(ERROR) << "system variable of the stored socket not found";
    return s.Err(cmd), false;
  }
  SocketInfo info;
  std::memset(&info, 0, sizeof(info));
  const std::string name = TextOf(*name_var);
  CopyText(name, info.name, sizeof(info.name), true);
  CopyText(TextOf(*ip_var), info.ip, sizeof(info.ip), true);
  CopyText(TextOf(*suffix_var), info.suffix, sizeof(info.suffix), true);
  info.port = *static_cast<const int32_t*>(port_var->GetValue());
  info.type = *static_cast<const int32_t*>(type_var->GetValue());
  SymbolRecord* reconnect_var = TypedVariable("SOCKET_RECONNECT_ENABLE", kTypeBool);
  info.reconnect = reconnect_var && *static_cast<const bool*>(reconnect_var->GetValue()) ? 1 : 0;
  info.state = SocketManager::GetInstance()->IsEndpointExist(name) ? 1 : 0;
  return ReplyValue(s, cmd, cmd.id, 0, info);
}

bool GetSocketInfoList(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<SocketInfo> list;
  SocketManager::GetInstance()->GetSocketInfoList(list);
  s.SendResponse(cmd.tag, cmd.id, 0, list.data(), static_cast<int>(list.size() * sizeof(SocketInfo)));
  return true;
}

// ---- serial ports ----------------------------------------------------------------------

constexpr uint16_t kSerialInsertReply = 0;
constexpr uint16_t kSerialQueryReply = 3;
constexpr uint16_t kSerialIdListReply = 111;
constexpr size_t kPortTextField = 31;

enum SerialAction { kSerialInsert = 0, kSerialRemove = 1, kSerialUpdate = 2, kSerialQuery = 3 };

// The record of the payload, its texts cut to their fields.
SerialPara SerialParaOf(const HMICmd& cmd) {
  SerialPara record;
  std::memcpy(&record, cmd.data, sizeof(record));
  record.name[sizeof(record.name) - 1] = '\0';
  record.port[sizeof(record.port) - 1] = '\0';
  record.port_description[sizeof(record.port_description) - 1] = '\0';
  std::memset(record.padding, 0, sizeof(record.padding));
  return record;
}

bool ConfigureSerialPara(RobotServerSocket& s, const HMICmd& cmd, int) {
  SerialParaManager* manager = SerialParaManager::Instance();
  const int needed = (cmd.arg == kSerialInsert || cmd.arg == kSerialUpdate) ? static_cast<int>(sizeof(SerialPara)) : 4;
  if (cmd.arg <= kSerialQuery && cmd.len < needed) return s.Err(cmd), false;
  switch (cmd.arg) {
    case kSerialInsert: {
      int32_t id = 0;
      if (!manager->InsertSerialPara(SerialParaOf(cmd), id)) {
        LOG(ERROR) << "Insert serial para failed";
        return s.Err(cmd), false;
      }
      Host().sync();
      s.SendResponse(cmd.tag, kSerialInsertReply, 0, &id, sizeof(id));
      LOG(INFO) << "Insert serial para sucess, retrurn id:" << id << ", len:" << sizeof(id);
      return true;
    }
    case kSerialRemove:
      if (manager->DelSerialPara(Field<int32_t>(cmd, 0))) {
        Host().sync();
        return s.Ack(cmd), true;
      }
      s.Err(cmd);
      LOG(ERROR) << "HMI remove serial para failed";
      return false;
    case kSerialUpdate: {
      const SerialPara record = SerialParaOf(cmd);
      if (manager->UpdateSerialPara(record.id, record)) {
        Host().sync();
        return s.Ack(cmd), true;
      }
      s.Err(cmd);
      LOG(ERROR) << "HMI update serial para failed";
      return false;
    }
    case kSerialQuery: {
      const boost::shared_ptr<SerialPara> found = manager->QuerySerialPara(Field<int32_t>(cmd, 0));
      if (!found) {
        s.Err(cmd);
        LOG(ERROR) << "HMI Query serial failed";
        return false;
      }
      SerialPara copy;
      {
        std::lock_guard<std::mutex> lock(SerialParaManager::MapMutex());
        copy = *found;
      }
      s.SendResponse(cmd.tag, kSerialQueryReply, kSerialQueryReply, &copy, sizeof(copy));
      return true;
    }
    default:
      s.Err(cmd);
      LOG(ERROR) << "Received invalid serial para configure ext command";
      return false;
  }
}

bool GetSerialDeviceList(RobotServerSocket& s, const HMICmd& cmd, int) {
  const std::vector<serial::PortInfo> ports =
      Host().list_serial_ports ? Host().list_serial_ports() : std::vector<serial::PortInfo>();
  std::string reply;
  for (const serial::PortInfo& port : ports) {
    LOG(INFO) << "device port:" << port.port << ",port description:" << port.description
              << ", hardware_id: " << port.hardware_id;
    if (port.hardware_id.compare(0, kPortTextField - 1, "n/a") == 0) continue;
    char record[3 * kPortTextField];
    CopyText(port.port, record, kPortTextField);
    CopyText(port.description, record + kPortTextField, kPortTextField);
    CopyText(port.hardware_id, record + 2 * kPortTextField, kPortTextField);
    reply.append(record, sizeof(record));
  }
  s.SendResponse(cmd.tag, cmd.id, 0, reply.data(), static_cast<int>(reply.size()));
  return true;
}

bool GetSerialParaIdList(RobotServerSocket& s, const HMICmd& cmd, int) {
  std::vector<int> ids;
  const int count = SerialParaManager::Instance()->GetSerialParaIDSet(ids);
  std::vector<int32_t> words(ids.begin(), ids.end());
  s.SendResponse(cmd.tag, kSerialIdListReply, static_cast<uint16_t>(count), words.data(),
                 static_cast<int>(words.size() * sizeof(int32_t)));
  return true;
}

}  // namespace

void RegisterNetworkHandlers() {
  RegisterHandler(35, UserManage);
  RegisterHandler(72, GetMac);
  RegisterHandler(125, SetStatePublishSocket, sizeof(SocketInfo));
  RegisterHandler(149, GetStatePublishSocket);
  RegisterHandler(227, SetIpConfig, sizeof(IpConfigInformation));
  RegisterHandler(228, GetIpConfig, 4);
  RegisterHandler(264, GetSocketInfoList);
  RegisterHandler(296, ConfigureSerialPara);
  RegisterHandler(297, GetSerialDeviceList);
  RegisterHandler(298, GetSerialParaIdList);
  RegisterHandler(318, ResetUserPassword);
}

}  // namespace hmi
