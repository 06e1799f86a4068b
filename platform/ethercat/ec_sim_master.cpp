// The simulated master: network description, states, cyclic jobs, slave queries, SDO
// transfers and the test hooks of ec_sim.h.
#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "ec_master.h"
#include "ec_sim.h"
#include "ec_sim_bus.h"

using ecsim::Area;
using ecsim::Slave;

namespace {

struct Client {
  EC_PF_NOTIFY notify = nullptr;
  EC_T_VOID* caller_data = nullptr;
  EC_T_DWORD id = 0;
};

struct Master {
  bool initialised = false;
  bool configured = false;
  EC_T_DWORD cycle_us = 0;
  EC_T_DWORD log_level = 0;
  EC_PF_LOGMSGHK log = nullptr;
  EC_T_STATE state = eEcatState_UNKNOWN;
  std::vector<Slave> slaves;
  std::vector<uint8_t> input_image;   // what the application reads
  std::vector<uint8_t> output_image;  // what the application writes
  std::vector<uint8_t> latched_out;   // outputs as the slaves last received them
  std::vector<uint8_t> slave_in;      // inputs as the slaves last answered
  bool frames_in_flight = false;
  bool all_operational_reported = false;
  std::vector<Client> clients;
  EC_T_DWORD next_client_id = 1;
  bool have_dc = false;
  EC_T_DC_CONFIGURE dc{};
  bool have_dcm = false;
  EC_T_DCM_CONFIG dcm{};

  // Hooks that outlive a configuration.
  bool refuse[16] = {};
  unsigned lose_frames = 0;

  // The record of one slave's output bits (ecatSimRecordOutput), bit offsets in latched_out.
  struct Record {
    bool on = false;
    EC_T_DWORD offset = 0, bits = 0;
    uint64_t cycles = 0;  // cycles sent since the record began
    uint32_t last = 0;
    std::array<EcSimOutputChange, kEcSimRecordSize> changes{};
    std::size_t count = 0;
    bool full = false;
  } record;
};

std::recursive_mutex g_lock;
Master g_master;

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (g_master.log != nullptr) {
    g_master.log(format, args);
  } else {
    std::vfprintf(stderr, format, args);
  }
  va_end(args);
}

// One bus cycle of the output record: a change of the bits since the cycle before is kept.
void RecordCycle(Master::Record& r, const uint8_t* outputs) {
  const uint32_t value = ecsim::GetBits(outputs, r.offset, r.bits);
  if (r.cycles == 0 || value != r.last) {
    if (r.count < r.changes.size()) {
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      r.changes[r.count++] = EcSimOutputChange{r.cycles, static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec, value};
    } else {
      r.full = true;
    }
    r.last = value;
  }
  ++r.cycles;
}

void Notify(EC_T_DWORD code, EC_T_BYTE* data, EC_T_DWORD size) {
  for (const Client& client : g_master.clients) {
    if (client.notify == nullptr) continue;
    EC_T_NOTIFYPARMS parms{client.caller_data, data, size, nullptr, 0, nullptr};
    client.notify(code, &parms);
  }
}

Slave* FindSlave(EC_T_BOOL station_address, EC_T_WORD address) {
  for (Slave& slave : g_master.slaves) {
    if (station_address ? slave.station == address : slave.auto_inc == address) return &slave;
  }
  return nullptr;
}

Slave* FindById(EC_T_DWORD id) {
  for (Slave& slave : g_master.slaves) {
    if (slave.id == id) return &slave;
  }
  return nullptr;
}

bool AllPresent() {
  return std::none_of(g_master.slaves.begin(), g_master.slaves.end(), [](const Slave& s) { return s.missing; });
}

int StateIndex(EC_T_STATE state) { return static_cast<int>(state) & 15; }

// --- Network description --------------------------------------------------------------

// Decimal, or hexadecimal after "#x".
bool ParseNumber(const tinyxml2::XMLElement* element, uint32_t* value) {
  if (element == nullptr || element->GetText() == nullptr) return false;
  const char* text = element->GetText();
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  char* end = nullptr;
  unsigned long parsed = 0;
  if (text[0] == '#' && (text[1] == 'x' || text[1] == 'X')) {
    parsed = std::strtoul(text + 2, &end, 16);
    if (end == text + 2) return false;
  } else {
    parsed = std::strtoul(text, &end, 10);
    if (end == text) return false;
  }
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0' || parsed > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

uint32_t NumberOr(const tinyxml2::XMLElement* element, uint32_t fallback) {
  uint32_t value = fallback;
  return ParseNumber(element, &value) ? value : fallback;
}

// Reads the slaves and image sizes; false (logged) for a description the master cannot use.
bool ParseDescription(const char* file, Master& m) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.LoadFile(file) != tinyxml2::XML_SUCCESS) {
    Log("Cannot read network description '%s'\n", file);
    return false;
  }
  const tinyxml2::XMLElement* config = doc.FirstChildElement("EtherCATConfig");
  config = config ? config->FirstChildElement("Config") : nullptr;
  if (config == nullptr) {
    Log("Network description '%s' has no EtherCATConfig/Config\n", file);
    return false;
  }
  const tinyxml2::XMLElement* cyclic = config->FirstChildElement("Cyclic");
  const uint32_t cycle = NumberOr(cyclic ? cyclic->FirstChildElement("CycleTime") : nullptr, 0);
  if (cycle != 0) m.cycle_us = cycle;
  const tinyxml2::XMLElement* image = config->FirstChildElement("ProcessImage");
  uint32_t in_bytes = 0;
  uint32_t out_bytes = 0;
  if (image == nullptr ||
      !ParseNumber(image->FirstChildElement("Inputs")
                       ? image->FirstChildElement("Inputs")->FirstChildElement("ByteSize")
                       : nullptr,
                   &in_bytes) ||
      !ParseNumber(image->FirstChildElement("Outputs")
                       ? image->FirstChildElement("Outputs")->FirstChildElement("ByteSize")
                       : nullptr,
                   &out_bytes) ||
      in_bytes > (1u << 20) || out_bytes > (1u << 20)) {
    Log("Network description '%s': missing or bad ProcessImage sizes\n", file);
    return false;
  }
  m.input_image.assign(in_bytes, 0);
  m.output_image.assign(out_bytes, 0);
  m.latched_out.assign(out_bytes, 0);
  m.slave_in.assign(in_bytes, 0);

  uint32_t next_id = 1;
  for (const tinyxml2::XMLElement* e = config->FirstChildElement("Slave"); e != nullptr;
       e = e->NextSiblingElement("Slave")) {
    Slave slave;
    slave.id = next_id++;
    const tinyxml2::XMLElement* info = e->FirstChildElement("Info");
    uint32_t station = 0;
    if (info == nullptr || !ParseNumber(info->FirstChildElement("PhysAddr"), &station) || station == 0 ||
        station > 0xFFFF) {
      Log("Network description '%s': slave %u without a station address\n", file, slave.id);
      return false;
    }
    if (std::any_of(m.slaves.begin(), m.slaves.end(), [&](const Slave& s) { return s.station == station; })) {
      Log("Network description '%s': station %u twice\n", file, station);
      return false;
    }
    slave.station = static_cast<uint16_t>(station);
    slave.auto_inc = static_cast<uint16_t>(0x10000 - (slave.id - 1)) & 0xFFFF;
    const tinyxml2::XMLElement* name = info->FirstChildElement("Name");
    slave.name = name && name->GetText() ? name->GetText() : "";
    slave.vendor = NumberOr(info->FirstChildElement("VendorId"), 0);
    slave.product = NumberOr(info->FirstChildElement("ProductCode"), 0);
    slave.revision = NumberOr(info->FirstChildElement("RevisionNo"), 0);
    slave.serial = NumberOr(info->FirstChildElement("SerialNo"), 0);
    const tinyxml2::XMLElement* data = e->FirstChildElement("ProcessData");
    int sends = 0;
    int recvs = 0;
    for (const tinyxml2::XMLElement* p = data ? data->FirstChildElement() : nullptr; p != nullptr;
         p = p->NextSiblingElement()) {
      const bool send = std::strcmp(p->Name(), "Send") == 0;
      const bool recv = std::strcmp(p->Name(), "Recv") == 0;
      if (!send && !recv) continue;
      Area area;
      if (!ParseNumber(p->FirstChildElement("BitStart"), &area.offset) ||
          !ParseNumber(p->FirstChildElement("BitLength"), &area.size)) {
        Log("Network description '%s': station %u has process data without BitStart/BitLength\n", file, station);
        return false;
      }
      const uint64_t end = uint64_t(area.offset) + area.size;
      if (end > 8ull * (send ? out_bytes : in_bytes)) {
        Log("Network description '%s': station %u process data beyond the image\n", file, station);
        return false;
      }
      int& count = send ? sends : recvs;
      if (count < 2) (send ? slave.out : slave.in)[count] = area;
      ++count;
    }
    const tinyxml2::XMLElement* dc = e->FirstChildElement("DC");
    if (dc != nullptr) {
      slave.dc = true;
      slave.dc_cycle_ns = NumberOr(dc->FirstChildElement("CycleTime0"), 0);
    }
    m.slaves.push_back(std::move(slave));
  }
  for (Slave& slave : m.slaves) slave.device = ecsim::MakeDevice(slave);
  return true;
}

void ChangeState(EC_T_STATE to) {
  const EC_T_STATE from = g_master.state;
  g_master.state = to;
  for (Slave& slave : g_master.slaves) {
    if (!slave.missing) slave.state = to;
  }
  if (from != to) {
    EC_T_STATECHANGE change{from, to};
    Notify(EC_NOTIFY_STATECHANGED, reinterpret_cast<EC_T_BYTE*>(&change), sizeof change);
  }
  if (to == eEcatState_OP) {
    const bool all = AllPresent();
    g_master.all_operational_reported = all;
    Notify(all ? EC_NOTIFY_ALL_DEVICES_OPERATIONAL : EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, nullptr, 0);
  }
}

}  // namespace

// --- Life cycle and configuration ---------------------------------------------------------

EC_T_DWORD emInitMaster(EC_T_DWORD instance, EC_T_INIT_MASTER_PARMS* parms) {
  if (instance != 0 || parms == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (parms->dwSignature != EC_INIT_MASTER_PARMS_SIGNATURE || parms->pLinkParms == nullptr) return EC_E_INVALIDPARM;
  const EC_T_DWORD sig = parms->pLinkParms->dwSignature;
  if (sig != EC_LINK_PARMS_SIGNATURE_I8254X && sig != EC_LINK_PARMS_SIGNATURE_RTL8169) return EC_E_INVALIDPARM;
  if (g_master.initialised) return EC_E_INVALIDSTATE;
  g_master.initialised = true;
  g_master.configured = false;
  g_master.cycle_us = parms->dwBusCycleTimeUsec;
  g_master.log_level = parms->dwLogLevel;
  g_master.log = parms->pfLogMsgCallBack;
  g_master.state = eEcatState_UNKNOWN;
  g_master.slaves.clear();
  g_master.clients.clear();
  return EC_E_NOERROR;
}

EC_T_DWORD emDeinitMaster(EC_T_DWORD instance) {
  if (instance != 0) return EC_E_INVALIDPARM;
  ecsim::StopWindow();
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.initialised) return EC_E_INVALIDSTATE;
  g_master.initialised = false;
  g_master.configured = false;
  g_master.state = eEcatState_UNKNOWN;
  g_master.clients.clear();
  return EC_E_NOERROR;
}

EC_T_DWORD emConfigureMaster(EC_T_DWORD instance, EC_T_CNF_TYPE type, EC_T_BYTE* data, EC_T_DWORD length) {
  if (instance != 0 || data == nullptr || length == 0) return EC_E_INVALIDPARM;
  if (type != eCnfType_Filename) return EC_E_NOTSUPPORTED;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.initialised) return EC_E_NOTREADY;
  const std::string file(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
  Master parsed;
  parsed.cycle_us = g_master.cycle_us;
  if (!ParseDescription(file.c_str(), parsed)) return EC_E_CFGFILENOTFOUND;
  // Images keep their addresses for the life of the master when the sizes stay.
  if (g_master.input_image.size() != parsed.input_image.size()) g_master.input_image.swap(parsed.input_image);
  if (g_master.output_image.size() != parsed.output_image.size()) g_master.output_image.swap(parsed.output_image);
  std::fill(g_master.input_image.begin(), g_master.input_image.end(), 0);
  std::fill(g_master.output_image.begin(), g_master.output_image.end(), 0);
  g_master.latched_out.swap(parsed.latched_out);
  g_master.slave_in.swap(parsed.slave_in);
  g_master.cycle_us = parsed.cycle_us;
  // Hooks set before the configuration (missing slaves, bus revisions) carry over.
  for (Slave& slave : parsed.slaves) {
    if (Slave* old = FindSlave(EC_TRUE, slave.station)) {
      slave.missing = old->missing;
      slave.bus_revision_set = old->bus_revision_set;
      slave.bus_revision = old->bus_revision;
    }
  }
  g_master.slaves.swap(parsed.slaves);
  g_master.configured = true;
  g_master.have_dc = g_master.have_dcm = false;
  g_master.frames_in_flight = false;
  g_master.state = eEcatState_INIT;
  ecsim::StartWindow();
  return EC_E_NOERROR;
}

EC_T_DWORD emDcConfigure(EC_T_DWORD instance, EC_T_DC_CONFIGURE* config) {
  if (instance != 0 || config == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  if (config->dwTimeout == 0) return EC_E_INVALIDPARM;
  g_master.dc = *config;
  g_master.have_dc = true;
  return EC_E_NOERROR;
}

EC_T_DWORD emDcmConfigure(EC_T_DWORD instance, EC_T_DCM_CONFIG* config, EC_T_DWORD) {
  if (instance != 0 || config == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  if (config->eMode == eDcmMode_Off) {
    g_master.dcm = *config;
    g_master.have_dcm = true;
    return EC_E_NOERROR;
  }
  // DC synchronisation needs a slave with distributed clocks in the description.
  const bool any_dc = std::any_of(g_master.slaves.begin(), g_master.slaves.end(), [](const Slave& s) { return s.dc; });
  if (!any_dc) return EC_E_FEATURE_DISABLED;
  if (config->eMode == eDcmMode_BusShift && config->u.BusShift.nCtlSetVal <= 0) return EC_E_INVALIDPARM;
  g_master.dcm = *config;
  g_master.have_dcm = true;
  return EC_E_NOERROR;
}

EC_T_DWORD emDcmGetLog(EC_T_DWORD instance, EC_T_CHAR** log) {
  if (instance != 0 || log == nullptr) return EC_E_INVALIDPARM;
  *log = nullptr;  // the simulated clocks are always in sync: nothing to report
  return EC_E_NOERROR;
}

EC_T_DWORD emRegisterClient(EC_T_DWORD instance, EC_PF_NOTIFY notify, EC_T_VOID* caller_data,
                            EC_T_REGISTERRESULTS* results) {
  if (instance != 0 || notify == nullptr || results == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.initialised) return EC_E_NOTREADY;
  Client client;
  client.notify = notify;
  client.caller_data = caller_data;
  client.id = g_master.next_client_id++;
  g_master.clients.push_back(client);
  std::memset(results, 0, sizeof *results);
  results->dwClntId = client.id;
  results->pbyPDIn = g_master.input_image.data();
  results->dwPDInSize = static_cast<EC_T_DWORD>(g_master.input_image.size());
  results->pbyPDOut = g_master.output_image.data();
  results->dwPDOutSize = static_cast<EC_T_DWORD>(g_master.output_image.size());
  return EC_E_NOERROR;
}

EC_T_DWORD emUnregisterClient(EC_T_DWORD instance, EC_T_DWORD client_id) {
  if (instance != 0) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  auto& clients = g_master.clients;
  auto it = std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.id == client_id; });
  if (it == clients.end()) return EC_E_NOTFOUND;
  clients.erase(it);
  return EC_E_NOERROR;
}

EC_T_DWORD emIoControl(EC_T_DWORD instance, EC_T_DWORD code, EC_T_IOCTLPARMS* parms) {
  if (instance != 0) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  if (code != EC_IOCTL_SB_RESTART && code != EC_IOCTL_SB_STATUS_GET) return EC_E_NOTSUPPORTED;
  EC_T_SB_STATUS_NTFY_DESC status{EC_E_NOERROR, emGetNumConnectedSlaves(0)};
  if (code == EC_IOCTL_SB_RESTART) {
    Notify(EC_NOTIFY_SB_STATUS, reinterpret_cast<EC_T_BYTE*>(&status), sizeof status);
  }
  if (parms != nullptr && parms->pbyOutBuf != nullptr && parms->dwOutBufSize >= sizeof status) {
    std::memcpy(parms->pbyOutBuf, &status, sizeof status);
    if (parms->pdwNumOutData != nullptr) *parms->pdwNumOutData = sizeof status;
  }
  return EC_E_NOERROR;
}

// --- States and cycle ------------------------------------------------------------------------

EC_T_DWORD emSetMasterState(EC_T_DWORD instance, EC_T_DWORD, EC_T_STATE state) {
  if (instance != 0) return EC_E_INVALIDPARM;
  if (state != eEcatState_INIT && state != eEcatState_PREOP && state != eEcatState_SAFEOP && state != eEcatState_OP) {
    return EC_E_INVALIDPARM;
  }
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  if (g_master.refuse[StateIndex(state)]) return EC_E_TIMEOUT;
  ChangeState(state);
  return EC_E_NOERROR;
}

EC_T_STATE emGetMasterState(EC_T_DWORD instance) {
  if (instance != 0) return eEcatState_UNKNOWN;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_master.configured ? g_master.state : eEcatState_UNKNOWN;
}

EC_T_DWORD emExecJob(EC_T_DWORD instance, EC_T_USER_JOB job, EC_T_USER_JOB_PARMS* parms) {
  if (instance != 0) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_INVALIDSTATE;
  Master& m = g_master;
  switch (job) {
    case eUsrJob_ProcessAllRxFrames: {
      if (parms == nullptr) return EC_E_INVALIDPARM;
      if (m.lose_frames > 0) {
        --m.lose_frames;
        m.frames_in_flight = false;
        parms->bAllCycFramesProcessed = EC_FALSE;
        Notify(EC_NOTIFY_FRAME_RESPONSE_ERROR, nullptr, 0);
        return EC_E_NOERROR;
      }
      if (m.frames_in_flight && m.state >= eEcatState_SAFEOP) {
        for (const Slave& slave : m.slaves) {
          if (slave.missing) continue;
          for (const Area& area : slave.in) {
            if (area.size > 0) ecsim::CopyBits(m.slave_in.data(), m.input_image.data(), area.offset, area.size);
          }
        }
      }
      m.frames_in_flight = false;
      parms->bAllCycFramesProcessed = EC_TRUE;
      // A slave lost (or back) while in OP changes whether all devices are operational.
      if (m.state == eEcatState_OP && AllPresent() != m.all_operational_reported) {
        m.all_operational_reported = AllPresent();
        Notify(m.all_operational_reported ? EC_NOTIFY_ALL_DEVICES_OPERATIONAL : EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL,
               nullptr, 0);
      }
      return EC_E_NOERROR;
    }
    case eUsrJob_SendAllCycFrames: {
      const bool op = m.state == eEcatState_OP;
      for (Slave& slave : m.slaves) {
        if (slave.missing) continue;
        if (op) {
          for (const Area& area : slave.out) {
            if (area.size > 0) ecsim::CopyBits(m.output_image.data(), m.latched_out.data(), area.offset, area.size);
          }
        }
        if (m.state >= eEcatState_SAFEOP && slave.device) {
          slave.device->Step(slave, m.latched_out.data(), m.slave_in.data(), op && slave.state == eEcatState_OP,
                             m.cycle_us);
        }
      }
      m.frames_in_flight = true;
      if (m.record.on && op) RecordCycle(m.record, m.latched_out.data());
      return EC_E_NOERROR;
    }
    case eUsrJob_MasterTimer:
    case eUsrJob_SendAcycFrames:
      return EC_E_NOERROR;
    default:
      return EC_E_INVALIDPARM;
  }
}

EC_T_BYTE* emGetProcessImageInputPtr(EC_T_DWORD instance) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return instance == 0 && g_master.configured && !g_master.input_image.empty() ? g_master.input_image.data() : nullptr;
}

EC_T_BYTE* emGetProcessImageOutputPtr(EC_T_DWORD instance) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return instance == 0 && g_master.configured && !g_master.output_image.empty() ? g_master.output_image.data()
                                                                                : nullptr;
}

// --- Slaves ------------------------------------------------------------------------------------

EC_T_DWORD emGetNumConfiguredSlaves(EC_T_DWORD instance) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return instance == 0 && g_master.configured ? static_cast<EC_T_DWORD>(g_master.slaves.size()) : 0;
}

EC_T_DWORD emGetNumConnectedSlaves(EC_T_DWORD instance) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (instance != 0 || !g_master.configured) return 0;
  return static_cast<EC_T_DWORD>(
      std::count_if(g_master.slaves.begin(), g_master.slaves.end(), [](const Slave& s) { return !s.missing; }));
}

EC_T_DWORD emGetCfgSlaveInfo(EC_T_DWORD instance, EC_T_BOOL station_address, EC_T_WORD address,
                             EC_T_CFG_SLAVE_INFO* info) {
  if (instance != 0 || info == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  const Slave* slave = FindSlave(station_address, address);
  if (slave == nullptr) return EC_E_NOTFOUND;
  std::memset(info, 0, sizeof *info);
  info->dwSlaveId = slave->id;
  std::snprintf(info->abyDeviceName, sizeof info->abyDeviceName, "%s", slave->name.c_str());
  info->dwVendorId = slave->vendor;
  info->dwProductCode = slave->product;
  info->dwRevisionNumber = slave->revision;
  info->dwSerialNumber = slave->serial;
  info->wStationAddress = slave->station;
  info->wAutoIncAddress = slave->auto_inc;
  info->dwPdOffsIn = slave->in[0].offset;
  info->dwPdSizeIn = slave->in[0].size;
  info->dwPdOffsOut = slave->out[0].offset;
  info->dwPdSizeOut = slave->out[0].size;
  info->dwPdOffsIn2 = slave->in[1].offset;
  info->dwPdSizeIn2 = slave->in[1].size;
  info->dwPdOffsOut2 = slave->out[1].offset;
  info->dwPdSizeOut2 = slave->out[1].size;
  info->bDcSupport = slave->dc ? EC_TRUE : EC_FALSE;
  info->dwDcCycleTime0 = slave->dc_cycle_ns;
  return EC_E_NOERROR;
}

EC_T_DWORD emGetBusSlaveInfo(EC_T_DWORD instance, EC_T_BOOL station_address, EC_T_WORD address,
                             EC_T_BUS_SLAVE_INFO* info) {
  if (instance != 0 || info == nullptr) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_master.configured) return EC_E_NOTREADY;
  const Slave* slave = FindSlave(station_address, address);
  if (slave == nullptr || slave->missing) return EC_E_NOTFOUND;
  std::memset(info, 0, sizeof *info);
  info->dwSlaveId = slave->id;
  info->wStationAddress = slave->station;
  info->wAutoIncAddress = slave->auto_inc;
  info->dwVendorId = slave->vendor;
  info->dwProductCode = slave->product;
  info->dwRevisionNumber = slave->bus_revision_set ? slave->bus_revision : slave->revision;
  info->dwSerialNumber = slave->serial;
  return EC_E_NOERROR;
}

namespace {

// The object an SDO transfer addresses, or the failure code.
EC_T_DWORD SdoTarget(EC_T_DWORD slave_id, EC_T_WORD index, EC_T_BYTE sub, Slave** slave, ecsim::SdoObject** object) {
  if (!g_master.configured) return EC_E_NOTREADY;
  *slave = FindById(slave_id);
  if (*slave == nullptr) return EC_E_NOTFOUND;
  if ((*slave)->missing || g_master.state < eEcatState_PREOP) return EC_E_INVALIDSTATE;
  *object = (*slave)->Object(index, sub);
  if (*object == nullptr) return EC_E_INVALIDINDEX;
  if ((*object)->refuse) return EC_E_SLAVE_ERROR;
  return EC_E_NOERROR;
}

}  // namespace

EC_T_DWORD emCoeSdoUpload(EC_T_DWORD instance, EC_T_DWORD slave_id, EC_T_WORD index, EC_T_BYTE sub_index,
                          EC_T_BYTE* data, EC_T_DWORD size, EC_T_DWORD* out_size, EC_T_DWORD, EC_T_DWORD) {
  if (instance != 0 || data == nullptr || size == 0) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = nullptr;
  ecsim::SdoObject* object = nullptr;
  const EC_T_DWORD result = SdoTarget(slave_id, index, sub_index, &slave, &object);
  if (result != EC_E_NOERROR) return result;
  if (slave->device) slave->device->OnUpload(*slave, index, sub_index);
  if (object->data.size() > size) return EC_E_INVALIDSIZE;
  std::memcpy(data, object->data.data(), object->data.size());
  if (out_size != nullptr) *out_size = static_cast<EC_T_DWORD>(object->data.size());
  return EC_E_NOERROR;
}

EC_T_DWORD emCoeSdoDownload(EC_T_DWORD instance, EC_T_DWORD slave_id, EC_T_WORD index, EC_T_BYTE sub_index,
                            EC_T_BYTE* data, EC_T_DWORD size, EC_T_DWORD, EC_T_DWORD) {
  if (instance != 0 || data == nullptr || size == 0) return EC_E_INVALIDPARM;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = nullptr;
  ecsim::SdoObject* object = nullptr;
  const EC_T_DWORD result = SdoTarget(slave_id, index, sub_index, &slave, &object);
  if (result != EC_E_NOERROR) return result;
  if (object->data.size() != size) return EC_E_INVALIDSIZE;
  std::memcpy(object->data.data(), data, size);
  if (slave->device) slave->device->OnDownload(*slave, index, sub_index);
  return EC_E_NOERROR;
}

EC_T_DWORD emRasSrvStart(ATEMRAS_T_SRVPARMS* parms, EC_T_VOID** handle) {
  if (parms == nullptr || handle == nullptr) return EC_E_INVALIDPARM;
  // The remote-access protocol is the kit's own; the simulated master has no server.
  *handle = nullptr;
  return EC_E_NOTSUPPORTED;
}

EC_T_DWORD emRasSrvStop(EC_T_VOID*, EC_T_DWORD) { return EC_E_NOTSUPPORTED; }

// --- Test hooks ----------------------------------------------------------------------------------

void ecatSimReset() {
  ecsim::StopWindow();
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_master.initialised = false;
  g_master.configured = false;
  g_master.state = eEcatState_UNKNOWN;
  g_master.slaves.clear();
  g_master.clients.clear();
  g_master.log = nullptr;
  std::fill(std::begin(g_master.refuse), std::end(g_master.refuse), false);
  g_master.lose_frames = 0;
  g_master.frames_in_flight = false;
  g_master.record = Master::Record();
}

bool ecatSimLastDcConfig(EC_T_DC_CONFIGURE* config) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (config == nullptr || !g_master.have_dc) return false;
  *config = g_master.dc;
  return true;
}

bool ecatSimLastDcmConfig(EC_T_DCM_CONFIG* config) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (config == nullptr || !g_master.have_dcm) return false;
  *config = g_master.dcm;
  return true;
}

bool ecatSimSetSlaveMissing(EC_T_WORD station, bool missing) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = FindSlave(EC_TRUE, station);
  if (slave == nullptr) return false;
  if (slave->missing && !missing) slave->state = eEcatState_INIT;
  slave->missing = missing;
  return true;
}

void ecatSimRefuseState(EC_T_STATE state, bool refuse) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_master.refuse[StateIndex(state)] = refuse;
}

void ecatSimLoseFrames(unsigned count) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_master.lose_frames = count;
}

void ecatSimSetBusRevision(EC_T_WORD station, EC_T_DWORD revision) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (Slave* slave = FindSlave(EC_TRUE, station)) {
    slave->bus_revision_set = true;
    slave->bus_revision = revision;
  }
}

namespace {

const Area* AreaOf(Slave* slave, bool input, int area) {
  if (slave == nullptr || area < 1 || area > 2) return nullptr;
  const Area& a = input ? slave->in[area - 1] : slave->out[area - 1];
  return a.size > 0 ? &a : nullptr;
}

template <class F>
void WithDrive(EC_T_WORD station, F f) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = FindSlave(EC_TRUE, station);
  ecsim::DriveHooks* hooks = slave ? ecsim::HooksOf(*slave) : nullptr;
  if (hooks != nullptr) f(*hooks);
}

}  // namespace

bool ecatSimWriteInput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits, uint32_t value) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  const Area* a = AreaOf(FindSlave(EC_TRUE, station), true, area);
  if (a == nullptr || bits == 0 || bits > 32 || uint64_t(bit_offset) + bits > a->size) return false;
  ecsim::SetBits(g_master.slave_in.data(), a->offset + bit_offset, bits, value);
  return true;
}

bool ecatSimReadOutput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  const Area* a = AreaOf(FindSlave(EC_TRUE, station), false, area);
  if (a == nullptr || value == nullptr || bits == 0 || bits > 32 || uint64_t(bit_offset) + bits > a->size) {
    return false;
  }
  *value = ecsim::GetBits(g_master.latched_out.data(), a->offset + bit_offset, bits);
  return true;
}

bool ecatSimRecordOutput(EC_T_WORD station, int area, EC_T_DWORD bit_offset, EC_T_DWORD bits) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  const Area* a = AreaOf(FindSlave(EC_TRUE, station), false, area);
  if (a == nullptr || bits == 0 || bits > 32 || uint64_t(bit_offset) + bits > a->size) return false;
  Master::Record& r = g_master.record;
  r = Master::Record();
  r.on = true;
  r.offset = a->offset + bit_offset;
  r.bits = bits;
  return true;
}

std::size_t ecatSimRecordedOutput(EcSimOutputChange* changes, std::size_t max, uint64_t* cycles, bool* full) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  const Master::Record& r = g_master.record;
  const std::size_t n = std::min(max, r.count);
  if (changes != nullptr) std::copy(r.changes.begin(), r.changes.begin() + static_cast<std::ptrdiff_t>(n), changes);
  if (cycles != nullptr) *cycles = r.cycles;
  if (full != nullptr) *full = r.full || n < r.count;
  return n;
}

void ecatSimDriveFault(EC_T_WORD station, EC_T_WORD error_code) {
  WithDrive(station, [&](ecsim::DriveHooks& h) {
    h.fault_pending = true;
    h.fault_code = error_code;
  });
}

void ecatSimDriveSto(EC_T_WORD station, bool on, EC_T_WORD error_code) {
  WithDrive(station, [&](ecsim::DriveHooks& h) {
    h.sto = on;
    h.sto_code = error_code;
  });
}

void ecatSimDriveBatteryLow(EC_T_WORD station, bool low, EC_T_WORD error_code) {
  WithDrive(station, [&](ecsim::DriveHooks& h) {
    h.battery_low = low;
    h.battery_code = error_code;
  });
}

void ecatSimDriveMainVoltage(EC_T_WORD station, bool on) {
  WithDrive(station, [&](ecsim::DriveHooks& h) { h.main_voltage = on; });
}

void ecatSimDriveRefuseEnable(EC_T_WORD station, bool refuse) {
  WithDrive(station, [&](ecsim::DriveHooks& h) { h.refuse_enable = refuse; });
}

void ecatSimDriveStickInQuickStop(EC_T_WORD station, bool stick) {
  WithDrive(station, [&](ecsim::DriveHooks& h) { h.stick_quick_stop = stick; });
}

void ecatSimDriveSetPosition(EC_T_WORD station, int32_t counts) {
  WithDrive(station, [&](ecsim::DriveHooks& h) {
    h.set_position = true;
    h.position = counts;
  });
}

void ecatSimDriveForceStatusWord(EC_T_WORD station, EC_T_WORD status_word) {
  WithDrive(station, [&](ecsim::DriveHooks& h) { h.forced_status = status_word; });
}

void ecatSimSdoRefuse(EC_T_WORD station, EC_T_WORD index, EC_T_BYTE sub_index, bool refuse) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = FindSlave(EC_TRUE, station);
  ecsim::SdoObject* object = slave ? slave->Object(index, sub_index) : nullptr;
  if (object != nullptr) object->refuse = refuse;
}

bool ecatSimSdoValue(EC_T_WORD station, EC_T_WORD index, EC_T_BYTE sub_index, uint32_t* value) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  Slave* slave = FindSlave(EC_TRUE, station);
  if (slave == nullptr || value == nullptr || slave->Object(index, sub_index) == nullptr) return false;
  if (slave->device) slave->device->OnUpload(*slave, index, sub_index);
  *value = slave->ObjectValue(index, sub_index);
  return true;
}

unsigned ecatSimDriveEncoderResets(EC_T_WORD station) {
  unsigned resets = 0;
  WithDrive(station, [&](ecsim::DriveHooks& h) { resets = h.encoder_resets; });
  return resets;
}
