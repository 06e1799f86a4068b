#pragma once

// The EtherCAT kit's notification handler: takes the master's notifications (from the
// bus cycle or the thread of a state request), keeps whether all devices are
// operational, and runs the jobs it defers after each state request.

#include <atomic>
#include <cstdint>

#include "ec_master.h"

class CAtEmLogging;

// "INIT", "PREOP", "BOOTSTRAP", "SAFEOP", "OP", "UNKNOWN" for 0, "STATE INVALID" otherwise.
const char* EcMasterStateName(uint32_t state);

class CEmNotification {
 public:
  CEmNotification(EC_T_DWORD master, CAtEmLogging* log) : m_master(master), m_log(log) {}
  virtual ~CEmNotification() = default;

  void SetLogLevel(int level) { m_log_level = level; }
  void SetClientID(EC_T_DWORD id) { m_client_id = id; }
  EC_T_DWORD GetClientID() const { return m_client_id; }
  bool HasClient() const { return m_client_id != 0; }

  // One notification: 0 when handled.
  EC_T_DWORD ifNotify(EC_T_DWORD code, EC_T_NOTIFYPARMS* parms);
  // Jobs deferred by notifications (state change reports), run after each state request.
  void ProcessNotificationJobs();

  bool AllDevsOperational() const { return m_all_devs_operational.load(std::memory_order_acquire); }

 private:
  EC_T_DWORD m_master;
  CAtEmLogging* m_log;
  int m_log_level = 0;
  EC_T_DWORD m_client_id = 0;
  std::atomic<bool> m_all_devs_operational{false};
  std::atomic<uint32_t> m_pending_state{0};  // new state of an unreported change, 0: none
  std::atomic<uint32_t> m_old_state{0};
};
