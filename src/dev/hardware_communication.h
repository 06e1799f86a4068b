#pragma once

// The EtherCAT master link of the hardware component: makes the bus cycle of the network
// description equal to the control period, initialises and configures the master, sets
// up distributed clocks and the notification client, scans the bus, takes it to OP, runs
// the kit jobs of every cycle and restarts the bus on request.
//
// Threads: ExchangeData and AllDevsOperational run on the hardware cycle; everything
// else on the start-up thread, or (RestartEthercatBus, OpenEcDiagMode) on the thread of
// the component operation that calls it. The lines of the cycle (frames lost) go out on the
// thread "bus_log".

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "alarm/cycle_log.h"

#include "ec_master.h"

class CAtEmLogging;
class CEmNotification;

enum NET_ADAPTER : int { kAdapterI8254x = 0, kAdapterNone1 = 1, kAdapterNone2 = 2, kAdapterRTL8169 = 3 };

// Results of the link.
enum HardwareCommResult : int {
  kCommOk = 0,
  kCommNoMemory = -1000,
  kCommBadAdapter = -1001,
  kCommInitRefused = -1002,
  kCommConfigRefused = -1004,
  kCommClientRefused = -1005,
  kCommStateRefused = -1006,
  kCommDcmNotPrepared = -1007,
  kCommBadArgument = -1008,
  kCommDescriptionNotEditable = 1009,
  kCommSlaveCountDiffers = -1027,
};

// Pauses of the bus start (ms). The defaults are those of a real bus; tests shorten them.
struct BusStartPauses {
  int after_init_ms = 500;
  int after_state_ms = 1000;
};

class HardwareCommunication {
 public:
  HardwareCommunication(NET_ADAPTER adapter, unsigned instance, unsigned link_mode, unsigned cycle_us, int log_level,
                        bool timing);
  virtual ~HardwareCommunication();
  HardwareCommunication(const HardwareCommunication&) = delete;
  HardwareCommunication& operator=(const HardwareCommunication&) = delete;

  int OpenDevice(EC_T_CNF_TYPE kind, const char* name, unsigned length, EC_T_DCM_MODE dcm_mode);
  int ConfigureAfterConnection(EC_T_CNF_TYPE kind, const char* name, unsigned length, EC_T_DCM_MODE dcm_mode);
  int StartEthercatBus();
  int StartEthercat();
  int ShutdownMaster();
  bool ExchangeData();
  bool AllDevsOperational() const;
  int RestartEthercatBus();
  void OpenEcDiagMode() { StartRASServer(); }
  void PerfJobStart(unsigned n);
  void PerfJobEnd(unsigned n);
  bool SetEniFilePeriod(const std::string& file, int cycle_us);

  void SetPreOPHandler(std::function<void()> handler) { m_pre_op_handler = std::move(handler); }
  void SetBusStartPauses(const BusStartPauses& pauses) { m_pauses = pauses; }

  const std::string& AlarmCode() const { return m_alarm_code; }
  const std::string& AlarmText() const { return m_alarm_text; }
  void ClearAlarmText() { m_alarm_text.clear(); }
  bool MasterAbsent() const { return m_master_absent; }
  int FrameLossCounter() const { return m_frame_loss; }
  // Until the lines the cycle posted so far are out; false after `timeout`.
  bool WaitCycleLogged(std::chrono::milliseconds timeout) const { return m_cycle_log.WaitHandled(timeout); }
  CAtEmLogging* KitLog() const { return m_log; }
  // Device state recorded by StartEthercat (1002 started, 1004 failed; 0 before).
  int StateCode() const { return m_state_code; }

  static EC_T_DWORD NotifyCallback(EC_T_DWORD code, EC_T_NOTIFYPARMS* parms);

 private:
  int Init();
  int SelectLinkLayer();
  int ConfigMaster(EC_T_CNF_TYPE kind, const char* name, unsigned length);
  int StartRASServer();
  int RequestState(EC_T_STATE state, const char* name);
  void Pause(int ms);
  void SetAlarm(const char* code, const std::string& text = std::string());

  bool m_master_absent = true;
  CEmNotification* m_notification = nullptr;
  CAtEmLogging* m_log = nullptr;
  NET_ADAPTER m_adapter;
  unsigned m_instance;
  unsigned m_link_mode;
  int m_log_level;
  unsigned m_cycle_us;
  EC_T_LINK_PARMS* m_link_parms = nullptr;
  std::string m_alarm_code;
  std::string m_alarm_text;
  std::function<void()> m_pre_op_handler;
  EC_T_TSC_MEAS_DESC m_perf{};
  bool m_timing;
  int m_frame_loss = 0;
  int m_state_code = 0;
  bool m_started = false;
  BusStartPauses m_pauses;
  static constexpr std::size_t kCycleLines = 128;  // a lost frame a cycle for a while
  CycleLog m_cycle_log{"bus_log", "HardwareComponent", nullptr, kCycleLines};
};
