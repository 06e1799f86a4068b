#pragma once

// Log sink of the EtherCAT kit: messages of the kit and of the master link are queued in
// fixed rings without waiting for output, and a thread of its own ("tAtEmLog") passes
// them on to the process log (information level) and, for the all-messages ring, to
// standard output. Producers (the bus cycle among them) never allocate and never wait for
// a file or the console. The thread sleeps while the rings are empty: each message queued
// wakes it (a semaphore post, which never waits), and it passes them on at most kPassLimit
// a ring every millisecond.

#include <semaphore.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ec_master.h"

class CAtEmLogging {
 public:
  // Results of the queueing calls.
  static constexpr EC_T_DWORD kQueued = 0;
  static constexpr EC_T_DWORD kRingInactive = EC_E_INVALIDSTATE;
  static constexpr EC_T_DWORD kRingFull = EC_E_NOMEMORY;
  static constexpr int kMessageLength = 200;
  static constexpr int kPassLimit = 20;  // messages per ring and pass

  CAtEmLogging();
  ~CAtEmLogging();
  CAtEmLogging(const CAtEmLogging&) = delete;
  CAtEmLogging& operator=(const CAtEmLogging&) = delete;

  // Makes the three rings ("Log" 1000 slots, "Err" 500, "DCM" 1000) and starts the log
  // thread; the file arguments have no effect (no file of its own is written). The thread
  // runs at normal priority where real-time scheduling is not allowed.
  int InitLogging(EC_T_DWORD master, EC_T_DWORD roll_over, EC_T_DWORD priority, EC_T_DWORD cpu, const char* file_prefix,
                  EC_T_DWORD stack_size);
  // The rings alone, without the thread: ProcessAllMsgs passes messages on (tests).
  int InitRings();
  void DeinitLogging();

  EC_T_DWORD LogMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));
  EC_T_DWORD LogMsgAdd(const char* format, ...) __attribute__((format(printf, 2, 3)));
  EC_T_DWORD LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  EC_T_DWORD LogErrorAdd(const char* format, ...) __attribute__((format(printf, 2, 3)));
  EC_T_DWORD LogDcm(const char* format, ...) __attribute__((format(printf, 2, 3)));
  EC_T_DWORD LogDcmAdd(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The kit's log callback: into the all-messages ring of the first log sink, marked as a
  // kit message, or to standard output when there is none.
  static EC_T_DWORD OsDbgMsgHookWrapper(const char* format, va_list args);
  EC_T_DWORD OsDbgMsgHook(const char* format, va_list args);
  void OsDbgMsgHookEnable(bool enable) { m_hook_enabled = enable; }

  // One pass over every ring (the log thread's step).
  void ProcessAllMsgs();
  // Messages wait in a ring (more than a pass took).
  bool Pending();
  int SetLogThreadAffinity(EC_T_DWORD cpu);

 private:
  struct Slot {
    std::atomic<bool> filled{false};
    char* text = nullptr;  // kMessageLength + 1 bytes
    uint32_t timestamp_ms = 0;
    bool line_end = true;
    bool kit_message = false;
  };
  struct Ring {
    Ring* next = nullptr;
    Slot* slots = nullptr;
    char* texts = nullptr;
    uint32_t count = 0;
    uint32_t write = 0;
    uint32_t read = 0;
    bool timestamps = false;
    bool to_stdout = false;
    bool active = false;
    char name[256] = {};
    bool skip_identical = false;
    unsigned skipped = 0;
    char last[kMessageLength + 1] = {};
  };

  void InitMsgBuffer(Ring& ring, const char* name, uint32_t slots, bool timestamps, bool to_stdout, bool skip);
  void DeinitMsgBuffer(Ring& ring);
  EC_T_DWORD Insert(Ring& ring, bool line_end, bool kit_message, const char* format, va_list args);
  void ProcessMsgs(Ring& ring);
  void ThreadMain();

  Ring m_log;
  Ring m_err;
  Ring m_dcm;
  std::mutex m_insert_lock;
  std::mutex m_output_lock;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_hook_enabled{true};
  std::atomic<bool> m_stopping{false};
  sem_t m_wake;  // posted for every message queued and by the stop
  int64_t m_start_ms = 0;
};
