/*
 * Follows the master's notifications to keep one flag for all devices being operational, and puts
 * off the report of a state change. ifNotify stores the old and new state, and
 * ProcessNotificationJobs later takes them and writes the log line.
 */
#include "dev/ethercat/acontis/em_notification.h"

#include "dev/ethercat/acontis/acontis_logging.h"

const char* EcMasterStateName(uint32_t state) {
  switch (state) {
    case eEcatState_INIT:
      return "INIT";
    case eEcatState_PREOP:
      return "PREOP";
    case eEcatState_BOOTSTRAP:
      return "BOOTSTRAP";
    case eEcatState_SAFEOP:
      return "SAFEOP";
    case eEcatState_OP:
      return "OP";
    case eEcatState_UNKNOWN:
      return "UNKNOWN";
    default:
      return "STATE INVALID";
  }
}

EC_T_DWORD CEmNotification::ifNotify(EC_T_DWORD code, EC_T_NOTIFYPARMS* parms) {
  switch (code) {
    case EC_NOTIFY_STATECHANGED: {
      // A missing or too short payload leaves the flag and states as they were, and the call still
      // returns EC_E_NOERROR.
      if (parms != nullptr && parms->pbyInBuf != nullptr && parms->dwInBufSize >= sizeof(EC_T_STATECHANGE)) {
        const auto* change = reinterpret_cast<const EC_T_STATECHANGE*>(parms->pbyInBuf);
        // Below OP no device is operational; reaching OP counts as all operational until
        // the master says otherwise.
        m_all_devs_operational.store(change->newState == eEcatState_OP, std::memory_order_release);
        // Stored before the new state, whose non-zero value is what makes ProcessNotificationJobs
        // read this one.
        m_old_state = change->oldState;
        m_pending_state = change->newState;
      }
      return EC_E_NOERROR;
    }
    case EC_NOTIFY_ALL_DEVICES_OPERATIONAL:
      m_all_devs_operational.store(true, std::memory_order_release);
      break;
    case EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL:
    case EC_NOTIFY_SLAVE_STATECHANGED:
      m_all_devs_operational.store(false, std::memory_order_release);
      break;
    default:
      break;
  }
  // Needs a level of at least 3; state changes have returned above and are not logged here.
  if (m_log != nullptr && m_log_level > 2) m_log->LogMsg("%s", ecatGetNotifyText(code));
  return EC_E_NOERROR;
}

void CEmNotification::ProcessNotificationJobs() {
  // Taking and clearing in one step reports a change once. Of several changes between two calls
  // only the latest is reported.
  const uint32_t state = m_pending_state.exchange(0);
  if (state != 0 && m_log != nullptr) {
    m_log->LogMsg("Master state changed from <%s> to <%s>", EcMasterStateName(m_old_state.load()),
                  EcMasterStateName(state));
  }
}
