/*
 * Brings an EtherCAT master up from a network description, runs its frame jobs cycle by cycle and
 * takes it down again, through the em and ecat calls on master instance 0. OpenDevice sets the
 * cycle time in the description, then initialises and configures the master;
 * ConfigureAfterConnection sets up the clocks, registers for notifications and compares the bus
 * with the description; StartEthercat walks the master up to OP; ExchangeData does one cycle per
 * call. These steps share the log, the notification object and m_master_absent, which Init clears
 * and ShutdownMaster sets. Failures come back as result codes, many with an alarm stored beside
 * them.
 */
#include "dev/hardware_communication.h"

#include <glog/logging.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "dev/ethercat/acontis/acontis_logging.h"
#include "dev/ethercat/acontis/em_notification.h"
#include "util/file/file_replace.h"
#include "vos_entry/cmd_line.h"

namespace {

// Bounds one emSetMasterState call. StartEthercatBus requests four states, so a start can block
// for about 60 s plus its pauses.
constexpr EC_T_DWORD kStateTimeoutMs = 15000;
constexpr EC_T_DWORD kScanTimeoutMs = 5000;
constexpr EC_T_DWORD kTolerated1 = 0x9811000E;
constexpr EC_T_DWORD kTolerated2 = 0x9811002D;
// The position is the job number used with the ecatPerfMeas calls: 0 to 3 are the four jobs of
// ExchangeData, 4 the time from one cycle to the next. Another name needs the 7 changed here and
// in Init.
const char* const kPerfNames[7] = {"JOB_ProcessAllRxFrames", "JOB_SendAllCycFrames", "JOB_MasterTimer",
                                   "JOB_SendAcycFrames",     "Cycle Time",           "myAppWorkPd",
                                   "Write DCM logfile"};

// Decides only whether a job's result is logged as an error. The frame loss count in ExchangeData
// still asks for exactly EC_E_NOERROR, and the master timer job accepts kTolerated1 but not
// kTolerated2.
bool Tolerated(EC_T_DWORD r) { return r == EC_E_NOERROR || r == kTolerated1 || r == kTolerated2; }

}  // namespace

// Only stores the settings. The log, the notification object and the link parameters are allocated
// by Init, where a failed allocation comes back as kCommNoMemory.
HardwareCommunication::HardwareCommunication(NET_ADAPTER adapter, unsigned instance, unsigned link_mode,
                                             unsigned cycle_us, int log_level, bool timing)
    : m_adapter(adapter),
      m_instance(instance),
      m_link_mode(link_mode),
      m_log_level(log_level),
      m_cycle_us(cycle_us),
      m_timing(timing) {}

HardwareCommunication::~HardwareCommunication() {
  // The master outlives the link; what it calls back into must not: the client and the
  // log sink go with the link.
  if (m_notification != nullptr && m_notification->HasClient()) emUnregisterClient(0, m_notification->GetClientID());
  // Deleted after the client is unregistered, because the master holds this pointer as the
  // callback's context, and before the log that it was constructed with.
  delete m_notification;
  delete m_log;
  ecatPerfMeasDeinit(&m_perf);
  // The block is raw memory from operator new in SelectLinkLayer, so it needs the plain operator
  // delete and not a delete expression.
  if (m_link_parms != nullptr) ::operator delete(m_link_parms);
}

// Code and text are replaced together, so the latest failure wins. A step that succeeds does not
// touch them: an earlier alarm stays readable.
void HardwareCommunication::SetAlarm(const char* code, const std::string& text) {
  m_alarm_code = code;
  m_alarm_text = text;
}

void HardwareCommunication::Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- Network description ----------------------------------------------------------------------------

bool HardwareCommunication::SetEniFilePeriod(const std::string& file, int cycle_us) {
  // Whitespace is kept, and the texts below are compared as exact strings: a CycleTime of " 2000 "
  // differs from "2000" and is rewritten. Each early return from here on leaves the file
  // untouched.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) {
    LOG(ERROR) << "failed to open eni file[" << file << "], load file failed!";
    return false;
  }
  tinyxml2::XMLElement* root = doc.FirstChildElement("EtherCATConfig");
  if (root == nullptr) {
    LOG(ERROR) << "failed to open eni file[" << file << "], node  EtherCATConfig not exits!";
    return false;
  }
  tinyxml2::XMLElement* config = root->FirstChildElement("Config");
  if (config == nullptr) {
    LOG(ERROR) << "failed to open eni file[" << file << "], node  EtherCATConfig->Config not exits!";
    return false;
  }
  tinyxml2::XMLElement* cyclic = config->FirstChildElement("Cyclic");
  if (cyclic == nullptr) {
    LOG(ERROR) << "failed to open eni file[" << file << "], node  EtherCATConfig->Config->Cyclic not exits!";
    return false;
  }
  tinyxml2::XMLElement* cycle_time = cyclic->FirstChildElement("CycleTime");
  if (cycle_time == nullptr) {
    LOG(ERROR) << "SetEniFile [" << file << "] Cycle time to [" << cycle_us << "] ms failed!";
    return false;
  }
  // Tracks whether any value really differs, so that starting again with the same cycle time does
  // not write the file.
  bool changed = false;
  const std::string us_text = std::to_string(cycle_us);
  // An empty element has null text; it is tested first because comparing a std::string with a null
  // pointer is undefined.
  if (cycle_time->GetText() == nullptr || us_text != cycle_time->GetText()) {
    cycle_time->SetText(us_text.c_str());
    changed = true;
  }
  // CycleTime holds microseconds, the slaves' CycleTime0 nanoseconds: 2000 becomes "2000000". The
  // cast comes before the multiplication because a 32-bit int would overflow from about 2.1 s
  // upward.
  const std::string ns_text = std::to_string(static_cast<int64_t>(cycle_us) * 1000);
  for (tinyxml2::XMLElement* slave = config->FirstChildElement("Slave"); slave != nullptr;
       slave = slave->NextSiblingElement("Slave")) {
    tinyxml2::XMLElement* dc = slave->FirstChildElement("DC");
    tinyxml2::XMLElement* cycle0 = dc != nullptr ? dc->FirstChildElement("CycleTime0") : nullptr;
    // A slave without a DC section or without CycleTime0 is left as it is; no element is added for
    // it.
    if (cycle0 == nullptr) continue;
    if (cycle0->GetText() == nullptr || ns_text != cycle0->GetText()) {
      cycle0->SetText(ns_text.c_str());
      changed = true;
    }
  }
  if (!changed) {
    LOG(INFO) << "The Config file [" << file << "] period time is [" << cycle_us << "] ms, and do nothing";
    return true;
  }
  // Replaced whole (written beside and renamed), so that a failed write leaves the
  // description as it was.
  tinyxml2::XMLPrinter compact(nullptr, true);
  doc.Print(&compact);
  // CStrSize counts the terminating null, which must not reach the file: for a text of 3
  // characters it gives 4, and 3 bytes are written.
  if (!util::file::ReplaceFile(file, std::string(compact.CStr(), compact.CStrSize() - 1))) {
    LOG(ERROR) << "The Config file [" << file << "] period time to [" << cycle_us << "] ms failed!, SaveFile failed!";
    return false;
  }
  LOG(INFO) << "The Config file [" << file << "] has changed period time to [" << cycle_us << "] ms";
  return true;
}

// --- Opening and initialising -----------------------------------------------------------------------

int HardwareCommunication::OpenDevice(EC_T_CNF_TYPE kind, const char* name, unsigned length, EC_T_DCM_MODE dcm_mode) {
  if (name == nullptr || length == 0) return kCommBadArgument;
  // The period has to be in the file before ConfigMaster hands that file to the master. strnlen
  // ends the name at the first null or at `length`, so a length that counts the terminator and a
  // name without one both work.
  if (!SetEniFilePeriod(std::string(name, strnlen(name, length)), static_cast<int>(m_cycle_us))) {
    LOG(ERROR) << "OpenDevice-> SetEniFilePeriod failed!";
    SetAlarm("38004");
    return kCommDescriptionNotEditable;
  }
  Init();
  const int result = ConfigMaster(kind, name, length);
  if (result != kCommOk) {
    LOG(ERROR) << "config master failed, res = " << result;
    return result;
  }
  return kCommOk;
}

// Can be called again: each object is created only when absent. After ShutdownMaster, which
// deletes the notification object but keeps the log and the link parameters, a further call
// rebuilds just what is gone.
int HardwareCommunication::Init() {
  if (m_log == nullptr) {
    m_log = new (std::nothrow) CAtEmLogging();
    if (m_log == nullptr) return kCommNoMemory;
    m_log->InitLogging(0, 10000, 29, 0, "", 16384);
  }
  if (m_notification == nullptr) {
    m_notification = new (std::nothrow) CEmNotification(0, m_log);
    if (m_notification == nullptr) return kCommNoMemory;
  }
  m_notification->SetLogLevel(m_log_level);
  // A null aEntries means that the counters are not set up yet, so a repeated Init keeps the ones
  // it has.
  if (m_timing && m_perf.aEntries == nullptr) {
    ecatPerfMeasInit(&m_perf, 0, 7, nullptr);
    for (EC_T_DWORD i = 0; i < 7; ++i) {
      char padded[EC_MAX_PERF_MEAS_NAME];
      // Pads to 22 columns, the length of the longest name (JOB_ProcessAllRxFrames), so that the
      // printed times line up.
      std::snprintf(padded, sizeof padded, "%-22s", kPerfNames[i]);
      ecatPerfMeasSetName(&m_perf, i, padded);
    }
    ecatPerfMeasEnable(&m_perf);
  }
  const int link = SelectLinkLayer();
  if (link != kCommOk) {
    m_log->LogError("Select link layer failed! (Result = %d)", link);
    return link;
  }
  EC_T_INIT_MASTER_PARMS parms;
  std::memset(&parms, 0, sizeof parms);
  parms.dwSignature = EC_INIT_MASTER_PARMS_SIGNATURE;
  parms.dwSize = 104;
  // Still null for the two adapter kinds without a link layer, since SelectLinkLayer returns for
  // them before it allocates.
  parms.pLinkParms = m_link_parms;
  parms.dwBusCycleTimeUsec = m_cycle_us;
  parms.dwMaxBusSlaves = 256;
  parms.dwMaxQueuedEthFrames = 32;
  parms.dwAdditionalEoEEndpoints = 0;
  parms.dwMaxSlaveCmdPerFrame = 32;
  parms.dwMaxSentQueuedFramesPerCycle = 2;
  parms.dwReserved2 = 0;
  parms.dwEcatCmdMaxRetries = 5;
  parms.dwReserved3 = 0;
  parms.dwEcatCmdTimeout = 1000;
  parms.dwEoETimeout = 250;
  parms.dwLogLevel = static_cast<EC_T_DWORD>(m_log_level);
  parms.pfLogMsgCallBack = &CAtEmLogging::OsDbgMsgHookWrapper;
  // Has to follow the creation of m_notification, which the server receives as its callback
  // context. The result is not used: a diagnosis server that does not start does not stop the
  // master from being initialised.
  if (CmdLine::GetInstance()->GetSetPara()->ecat_diag) StartRASServer();
  const EC_T_DWORD result = emInitMaster(0, &parms);
  if (result != EC_E_NOERROR) {
    m_log->LogError("Cannot initialize EtherCAT-Master! (Result = %s 0x%x)", ecatGetText(result), result);
    return kCommInitRefused;
  }
  // Cleared only once the master exists; until then RestartEthercatBus and AllDevsOperational
  // return early instead of asking it.
  m_master_absent = false;
  return kCommOk;
}

// Translates the adapter kind into the size, signature and driver name of its parameter block,
// then fills the fields common to the drivers through the EC_T_LINK_PARMS header at its start.
int HardwareCommunication::SelectLinkLayer() {
  std::size_t size = 0;
  EC_T_DWORD signature = 0;
  const char* driver = nullptr;
  switch (m_adapter) {
    case kAdapterI8254x:
      size = sizeof(EC_T_LINK_PARMS_I8254X);
      signature = EC_LINK_PARMS_SIGNATURE_I8254X;
      driver = "I8254x";
      break;
    case kAdapterRTL8169:
      size = sizeof(EC_T_LINK_PARMS_RTL8169);
      signature = EC_LINK_PARMS_SIGNATURE_RTL8169;
      driver = "RTL8169";
      break;
    case kAdapterNone1:
    case kAdapterNone2:
      return kCommOk;  // no link layer for these kinds: the master cannot start with them
    default:
      return kCommBadAdapter;
  }
  // A block from an earlier Init is reused without a size check. That relies on m_adapter staying
  // as constructed, since the size follows from it.
  if (m_link_parms == nullptr) {
    m_link_parms = static_cast<EC_T_LINK_PARMS*>(::operator new(size, std::nothrow));
    if (m_link_parms == nullptr) return kCommNoMemory;
  }
  std::memset(m_link_parms, 0, size);
  m_link_parms->dwSignature = signature;
  m_link_parms->dwSize = static_cast<EC_T_DWORD>(size);
  // Copies at most one character less than the field holds; the zeroes of the memset above supply
  // the terminator.
  std::strncpy(m_link_parms->szDriverIdent, driver, EC_MAX_DRIVER_IDENT_LEN - 1);
  m_link_parms->dwInstance = m_instance;
  // Only 1 selects polling; every other value gives interrupt mode.
  m_link_parms->eLinkMode = m_link_mode == 1 ? EcLinkMode_POLLING : EcLinkMode_INTERRUPT;
  m_link_parms->dwIstPriority = 0x10063;
  return kCommOk;
}

int HardwareCommunication::ConfigMaster(EC_T_CNF_TYPE kind, const char* name, unsigned length) {
  // Descriptions are accepted by file name only; other kinds are refused before the master is
  // called.
  if (kind != eCnfType_Filename || name == nullptr || length == 0) {
    SetAlarm("38001");
    LOG(ERROR) << "AC_BAD_PARAMS;ConfigMaster ";
    return kCommBadArgument;
  }
  const EC_T_DWORD result =
      emConfigureMaster(0, eCnfType_Filename, reinterpret_cast<EC_T_BYTE*>(const_cast<char*>(name)), length);
  if (result != EC_E_NOERROR) {
    LOG(ERROR) << "WRONG!! ecatConfigureMaster ";
    if (m_log != nullptr) {
      m_log->LogError("Cannot configure EtherCAT-Master! %s (Result = 0x%x)", ecatGetText(result), result);
    }
    SetAlarm("38004");
    return kCommConfigRefused;
  }
  return kCommOk;
}

// --- Configuration after connection ------------------------------------------------------------------

int HardwareCommunication::ConfigureAfterConnection(EC_T_CNF_TYPE, const char* name, unsigned length,
                                                    EC_T_DCM_MODE dcm_mode) {
  // The steps below run in a fixed order and the first failure returns, leaving what was already
  // configured in place.
  if (name == nullptr || length == 0) {
    SetAlarm("38001");
    return kCommBadArgument;
  }
  // Both objects come from Init, and they are used below without further null checks.
  if (m_log == nullptr || m_notification == nullptr) {
    SetAlarm("38004");
    return kCommConfigRefused;
  }

  EC_T_DC_CONFIGURE dc;
  std::memset(&dc, 0, sizeof dc);
  dc.dwTimeout = 12000;
  dc.dwDevLimit = 13;
  dc.dwSettleTime = 1500;
  dc.dwTotalBurstLength = 10000;
  dc.dwBurstBulk = dcm_mode == eDcmMode_MasterRefClock ? 1 : 12;
  // Overrides the choice above for cycles under 1 ms: 500 us gives 6 in every mode, while 2000 us
  // gives 1 with the master as reference clock and 12 otherwise.
  if (m_cycle_us < 1000) dc.dwBurstBulk = 6;
  EC_T_DWORD result = emDcConfigure(0, &dc);
  if (result != EC_E_NOERROR) {
    m_log->LogError("Cannot configure DC! (Result = 0x%x)", result);
    SetAlarm("38005");
    LOG(ERROR) << "config DC failed, res = " << static_cast<int>(result);
    // Hands back the master's own result and not a kComm code, so callers must take anything but
    // kCommOk as a failure. Results with the top bit set, such as 0x9811000E, turn negative in the
    // cast.
    return static_cast<int>(result);
  }

  EC_T_DCM_CONFIG dcm;
  std::memset(&dcm, 0, sizeof dcm);
  dcm.eMode = dcm_mode;
  // Two thirds of the cycle, in nanoseconds. The division comes before the scaling and drops the
  // fraction: 2000 us gives 4000 / 3 = 1333, then 1333000.
  const EC_T_INT set_value = static_cast<EC_T_INT>(2 * m_cycle_us / 3 * 1000);
  int dcm_result = 0;
  switch (dcm_mode) {
    case eDcmMode_BusShift:
      dcm.u.BusShift.nCtlSetVal = set_value;
      dcm.u.BusShift.bLogEnabled = m_log_level > 2 ? EC_TRUE : EC_FALSE;
      // A tenth of the cycle in nanoseconds: 200000 for 2000 us.
      dcm.u.BusShift.dwInSyncLimit = m_cycle_us * 1000 / 10;
      break;
    case eDcmMode_MasterRefClock:
      dcm.u.MasterRefClock.nCtlSetVal = set_value;
      dcm.u.MasterRefClock.bLogEnabled = m_log_level > 2 ? EC_TRUE : EC_FALSE;
      break;
    // Off is still passed to emDcmConfigure, with the mode's parameters left at zero.
    case eDcmMode_Off:
      break;
    default:
      m_log->LogError("DCM mode is not supported!");
      dcm_result = -1;
      break;
  }
  // An unsupported mode skips the master call but leaves through the same failure branch below,
  // with -1 and the same alarm.
  if (dcm_result == 0) {
    result = emDcmConfigure(0, &dcm, 0);
    if (result == EC_E_FEATURE_DISABLED) {
      dcm_result = kCommDcmNotPrepared;
    } else if (result != EC_E_NOERROR) {
      m_log->LogError("Cannot configure DCM mode! %s (Result = 0x%x)", ecatGetText(result), result);
      dcm_result = static_cast<int>(result);
    }
  }
  if (dcm_result != 0) {
    SetAlarm("38006");
    LOG(ERROR) << "config DCM failed, res = " << dcm_result;
    return dcm_result;
  }

  EC_T_REGISTERRESULTS registered;
  std::memset(&registered, 0, sizeof registered);
  // A client from an earlier call is kept. Registering again would give the same object a second
  // id, and only the last one stored could be unregistered.
  if (!m_notification->HasClient()) {
    result = emRegisterClient(0, &HardwareCommunication::NotifyCallback, m_notification, &registered);
    if (result != EC_E_NOERROR) {
      m_log->LogError("Cannot register client! (Result = 0x%x)", result);
      SetAlarm("38007");
      LOG(ERROR) << "register client failed, res = " << kCommClientRefused;
      return kCommClientRefused;
    }
    m_notification->SetClientID(registered.dwClntId);
  }

  EC_T_SB_STATUS_NTFY_DESC scan{};
  EC_T_DWORD scan_size = 0;
  EC_T_IOCTLPARMS ioctl{nullptr, kScanTimeoutMs, reinterpret_cast<EC_T_BYTE*>(&scan), sizeof scan, &scan_size};
  // The scan comes before the list and the count below, which both depend on what was found on the
  // bus. It waits at most kScanTimeoutMs.
  result = emIoControl(0, EC_IOCTL_SB_RESTART, &ioctl);
  if (result != EC_E_NOERROR) {
    SetAlarm("38008");
    LOG(ERROR) << "scan bus failed, res = " << static_cast<int>(result);
    return static_cast<int>(result);
  }
  const EC_T_DWORD configured = emGetNumConfiguredSlaves(0);
  for (EC_T_DWORD i = 0; i < configured; ++i) {
    EC_T_CFG_SLAVE_INFO info;
    // EC_FALSE asks by position on the bus instead of station address. EtherCAT counts positions
    // downward from 0, so i = 0, 1, 2 gives 0, 0xFFFF, 0xFFFE after the cut to 16 bits.
    if (emGetCfgSlaveInfo(0, EC_FALSE, static_cast<EC_T_WORD>(0x10000 - i), &info) != EC_E_NOERROR) continue;
    EC_T_BUS_SLAVE_INFO bus;
    // A configured slave that is not found is only marked in the log here; the comparison of the
    // counts further down decides the result.
    const bool found = emGetBusSlaveInfo(0, EC_TRUE, info.wStationAddress, &bus) == EC_E_NOERROR;
    m_log->LogMsg("Slave %u: station %u, vendor 0x%x, product 0x%x, revision 0x%x, %s%s", i + 1, info.wStationAddress,
                  info.dwVendorId, info.dwProductCode, info.dwRevisionNumber, info.abyDeviceName,
                  found ? "" : " (not found on the bus)");
  }

  ETHERNET_ADDRESS mac{};
  result = emGetSrcMacAddress(0, &mac);
  if (result != EC_E_NOERROR) {
    LOG(ERROR) << "Cannot get MAC address! (Result = 0x" << std::hex << result << std::dec << ")";
    LOG(ERROR) << "print mac address failed, res = " << static_cast<int>(result);
    return static_cast<int>(result);
  }
  char mac_text[64];
  std::snprintf(mac_text, sizeof mac_text, "EtherCAT network adapter MAC: %02X-%02X-%02X-%02X-%02X-%02X\n", mac.b[0],
                mac.b[1], mac.b[2], mac.b[3], mac.b[4], mac.b[5]);
  LOG(INFO) << mac_text;

  const EC_T_DWORD connected = emGetNumConnectedSlaves(0);
  // Differs in both directions: 5 connected with 4 configured fails just like 3 with 4. Only the
  // numbers are compared; the list logged above helps to find the slave concerned.
  if (connected != configured) {
    SetAlarm("38009", "Connected Slaves[" + std::to_string(connected) + "], Configured Slaves[" +
                          std::to_string(configured) + "]");
    LOG(ERROR) << "ecatGetNumConnectedSlaves() != ecatGetNumConfiguredSlaves() " << 0;
    LOG(ERROR) << "ecatGetNumConnectedSlaves() = " << connected;
    LOG(ERROR) << "ecatGetNumConfiguredSlaves() = " << configured;
    return kCommSlaveCountDiffers;
  }
  return kCommOk;
}

// --- Bus start and restart --------------------------------------------------------------------------

int HardwareCommunication::RequestState(EC_T_STATE state, const char* name) {
  // Blocks until the state is reached or the timeout ends.
  const EC_T_DWORD result = emSetMasterState(0, kStateTimeoutMs, state);
  // Done before the result is looked at, so that notification jobs are processed after a refused
  // change too. The object is null after ShutdownMaster.
  if (m_notification != nullptr) m_notification->ProcessNotificationJobs();
  if (result != EC_E_NOERROR) {
    if (m_log != nullptr) {
      m_log->LogError("Cannot start set master state to %s (Result = %s (0x%lx))", name, ecatGetText(result),
                      static_cast<unsigned long>(result));
    }
    return kCommStateRefused;
  }
  return kCommOk;
}

// Takes the states in the order of the EtherCAT state machine, with a pause after each. The first
// refusal ends the start and leaves the master where it got to.
int HardwareCommunication::StartEthercatBus() {
  if (RequestState(eEcatState_INIT, "INIT") != kCommOk) return kCommStateRefused;
  Pause(m_pauses.after_init_ms);
  if (RequestState(eEcatState_PREOP, "PREOP") != kCommOk) return kCommStateRefused;
  Pause(m_pauses.after_state_ms);
  // Runs in PREOP because the slaves' mailboxes already work there, while process data is not
  // exchanged yet: the place for parameters that must be set before SAFEOP.
  if (m_pre_op_handler) m_pre_op_handler();
  if (RequestState(eEcatState_SAFEOP, "SAFEOP") != kCommOk) return kCommStateRefused;
  Pause(m_pauses.after_state_ms);
  if (RequestState(eEcatState_OP, "OP") != kCommOk) return kCommStateRefused;
  Pause(m_pauses.after_state_ms);
  return kCommOk;
}

int HardwareCommunication::StartEthercat() {
  const int result = StartEthercatBus();
  if (result != kCommOk) {
    LOG(ERROR) << "start ethercat bus failed, res = " << result;
    m_state_code = 1004;
    return result;
  }
  if (m_timing && m_log != nullptr) {
    m_log->LogMsg("Job times during startup <INIT> to <%s>:", EcMasterStateName(emGetMasterState(0)));
    ecatPerfMeasShow(&m_perf, ~EC_T_DWORD(0), nullptr);
    // Cleared after printing, so that the startup does not weigh on the figures of the running
    // cycle.
    ecatPerfMeasReset(&m_perf, ~EC_T_DWORD(0));
  }
  m_state_code = 1002;
  m_started = true;
  return kCommOk;
}

// Reverses the setup: state down to INIT, client off, master released, and the notification object
// last. Each failure returns at once with its own code, and the steps after it are not done.
int HardwareCommunication::ShutdownMaster() {
  EC_T_DWORD result = emSetMasterState(0, kStateTimeoutMs, eEcatState_INIT);
  if (result != EC_E_NOERROR) {
    if (m_log) m_log->LogError("Cannot stop EtherCAT-Master! %s (0x%lx)", ecatGetText(result), (unsigned long)result);
    return -1018;
  }
  if (m_notification != nullptr && m_notification->HasClient()) {
    result = emUnregisterClient(0, m_notification->GetClientID());
    if (result != EC_E_NOERROR) {
      if (m_log) m_log->LogError("Cannot unregister client! %s (0x%lx)", ecatGetText(result), (unsigned long)result);
      return -1019;
    }
    // Reset straight away: if the release below fails, the object lives on, and the destructor
    // looks at its client again.
    m_notification->SetClientID(0);
  }
  // Set before the release, so that the functions testing it stop asking the master beforehand; it
  // stays set even when the release fails.
  m_master_absent = true;
  result = emDeinitMaster(0);
  if (result != EC_E_NOERROR) {
    if (m_log) {
      m_log->LogError("Cannot de-initialize EtherCAT-Master! %s (0x%lx)", ecatGetText(result), (unsigned long)result);
    }
    return -1020;
  }
  // Only after the master is gone can nothing more be delivered to this object. The log stays for
  // later messages.
  delete m_notification;
  m_notification = nullptr;
  return kCommOk;
}

// One attempt at bringing the bus back. kCommOk means that no request was refused, not that the
// bus runs: it is also returned without a master and while slaves are missing.
int HardwareCommunication::RestartEthercatBus() {
  if (m_master_absent) return kCommOk;
  const EC_T_DWORD connected = emGetNumConnectedSlaves(0);
  if (emGetMasterState(0) == eEcatState_OP && RequestState(eEcatState_SAFEOP, "SAFEOP") != kCommOk) {
    return kCommStateRefused;
  }
  // With 4 of 5 slaves connected, a master that was in OP has just been lowered to SAFEOP and
  // stays there; a later call with all 5 goes on to INIT and OP.
  if (connected != emGetNumConfiguredSlaves(0)) return kCommOk;
  if (m_log) m_log->LogMsg("Not all slaves are operational, try to set master into INIT state.\n");
  if (RequestState(eEcatState_INIT, "INIT") != kCommOk) return kCommStateRefused;
  if (m_log) m_log->LogMsg("Not all slaves are operational, try to set master into OP state.\n");
  if (RequestState(eEcatState_OP, "OP") != kCommOk) return kCommStateRefused;
  return kCommOk;
}

// --- Cycle ---------------------------------------------------------------------------------------------

bool HardwareCommunication::AllDevsOperational() const {
  // Without a master or notification object there is nothing to ask, and the answer is true: a
  // caller must not read it as proof of a running bus.
  if (m_master_absent || m_notification == nullptr) return true;
  return m_notification->AllDevsOperational();
}

void HardwareCommunication::PerfJobStart(unsigned n) {
  if (m_timing) ecatPerfMeasStart(&m_perf, n);
}

void HardwareCommunication::PerfJobEnd(unsigned n) {
  if (m_timing) ecatPerfMeasEnd(&m_perf, n);
}

// One bus cycle: take in the received frames, send the cyclic ones, run the master's timers, send
// the acyclic ones. A failing job is logged and the next one still runs; the return value is true
// in every case.
bool HardwareCommunication::ExchangeData() {
  if (m_log_level > 3 && m_log != nullptr) {
    EC_T_CHAR* dcm_log = nullptr;
    if (emDcmGetLog(0, &dcm_log) == EC_E_NOERROR && dcm_log != nullptr) m_log->LogDcm("%s", dcm_log);
  }
  if (m_timing) {
    ecatPerfMeasShow(&m_perf, ~EC_T_DWORD(0), nullptr);
    // Job 4 is ended and restarted at the same point, so it measures from one call to the next:
    // the real cycle time, waiting included.
    ecatPerfMeasEnd(&m_perf, 4);
    ecatPerfMeasStart(&m_perf, 4);
    ecatPerfMeasStart(&m_perf, 0);
  }
  EC_T_USER_JOB_PARMS job;
  std::memset(&job, 0, sizeof job);
  job.bAllCycFramesProcessed = EC_FALSE;
  EC_T_DWORD result = emExecJob(0, eUsrJob_ProcessAllRxFrames, &job);
  if (!Tolerated(result) && m_log != nullptr) {
    m_log->LogError("ERROR: ecatExecJob( eUsrJob_ProcessAllRxFrames): %s (0x%lx)", ecatGetText(result),
                    static_cast<unsigned long>(result));
  }
  PerfJobEnd(0);
  // Only a plain success says something about the frames; after any other result, tolerated ones
  // included, the loss count stays as it was.
  if (result == EC_E_NOERROR) {
    if (!job.bAllCycFramesProcessed) {
      // A loss adds 10 and a complete cycle takes 1 away, so one loss is forgotten after 10 good
      // cycles. Five in a row from zero reach 50, and the fifth is reported as overload.
      m_frame_loss += 10;
      // Posted: frames are lost exactly when the machine is loaded, and a cycle held by the
      // process log then loses more.
      if (m_frame_loss >= 50) {
        m_cycle_log.Line(CycleLine::kError) << "Error: System overload: Cycle time too short or huge jitter!";
      } else {
        m_cycle_log.Line(CycleLine::kError)
            << "eUsrJob_ProcessAllRxFrames - not all previously sent frames are received/processed (frame loss)!";
      }
    } else if (m_frame_loss > 0) {
      --m_frame_loss;
    }
  }
  PerfJobStart(1);
  // Sent after the reception, so these frames carry the output image as it stands now; their
  // answers are taken in by the next call.
  result = emExecJob(0, eUsrJob_SendAllCycFrames, nullptr);
  if (!Tolerated(result) && m_log != nullptr) {
    m_log->LogError("ecatExecJob( eUsrJob_SendAllCycFrames,    EC_NULL ): %s (0x%lx)", ecatGetText(result),
                    static_cast<unsigned long>(result));
  }
  PerfJobEnd(1);
  PerfJobStart(2);
  result = emExecJob(0, eUsrJob_MasterTimer, nullptr);
  if (result != EC_E_NOERROR && result != kTolerated1 && m_log != nullptr) {
    m_log->LogError("ecatExecJob(eUsrJob_MasterTimer, EC_NULL): %s (0x%lx)", ecatGetText(result),
                    static_cast<unsigned long>(result));
  }
  PerfJobEnd(2);
  PerfJobStart(3);
  // Last, so that mailbox and other acyclic traffic does not delay the cyclic frames.
  result = emExecJob(0, eUsrJob_SendAcycFrames, nullptr);
  if (!Tolerated(result) && m_log != nullptr) {
    m_log->LogError("ecatExecJob(eUsrJob_SendAcycFrames, EC_NULL): %s (0x%lx)", ecatGetText(result),
                    static_cast<unsigned long>(result));
  }
  PerfJobEnd(3);
  return true;
}

// --- Diagnosis server and notifications -----------------------------------------------------------

int HardwareCommunication::StartRASServer() {
  ATEMRAS_T_SRVPARMS parms;
  std::memset(&parms, 0, sizeof parms);
  parms.dwSignature = 0;
  parms.dwSize = sizeof parms;
  parms.wPort = 6000;
  parms.dwCycleTime = 2;
  parms.dwWDTOLimit = 5000;
  parms.dwReConTOLimit = 6000;
  parms.dwMasterPrio = 39;
  parms.dwClientPrio = 39;
  parms.dwConcNotifyAmount = 100;
  parms.dwMbxNotifyAmount = 50;
  parms.dwMbxUsrNotifySize = 3000;
  // Uses the same object and callback as the client registered in ConfigureAfterConnection, so
  // notifications from both end in one place.
  parms.pvNotifCtxt = m_notification;
  parms.pfNotification = &HardwareCommunication::NotifyCallback;
  parms.dwCycErrInterval = 500;
  EC_T_VOID* handle = nullptr;
  const EC_T_DWORD result = emRasSrvStart(&parms, &handle);
  if ((result & 0xFFFF) != 0) LOG(ERROR) << "ERROR: Cannot spawn Remote API Server!";
  LOG(INFO) << "Start Remote API Server now!";
  return static_cast<int>(result);
}

// Called by the kit without an object, so the receiver travels in pCallerData.
EC_T_DWORD HardwareCommunication::NotifyCallback(EC_T_DWORD code, EC_T_NOTIFYPARMS* parms) {
  if (parms == nullptr || parms->pCallerData == nullptr) return static_cast<EC_T_DWORD>(kCommBadArgument);
  // Codes in this range, both ends included, are answered with 0 and not passed on: 0x8FFFF stops
  // here, 0x90000 is forwarded.
  if (code >= 0x80000 && code <= 0x8FFFF) return 0;
  // The cast from the untyped pointer holds because both places that install this callback give a
  // CEmNotification as context; a new one must do the same.
  return static_cast<CEmNotification*>(parms->pCallerData)->ifNotify(code, parms);
}
