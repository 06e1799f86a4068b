#pragma once

// Log sink of the EtherCAT kit: messages of the kit and of the master link are queued in
// fixed rings without waiting for output, and a thread of its own ("tAtEmLog") passes
// them on to the process log (information level) and, for the all-messages ring, to
// standard output. Producers (the bus cycle among them, any number of threads) never
// allocate and never wait, neither for a file or the console nor for the log thread: a
// producer claims its slot with a compare-and-swap on the ring's count of claims, and the
// log thread gives a slot back by counting it read; no lock is shared. A ring's messages
// are passed on in the order their slots were claimed. The thread sleeps while the rings
// are empty: each message queued wakes it (a semaphore post, which never waits), and it
// passes them on at most kPassLimit a ring every millisecond.

#include <semaphore.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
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

  // Test seam: runs on the log side each time it hands a slot back to the producers, before
  // the slot is free again. Set before messages are passed on.
  void SetHandBackSeam(std::function<void()> seam) { m_hand_back_seam = std::move(seam); }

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
    // Slots claimed and slots given back since the ring was made; slot k % count. They
    // only grow, so that a claim that lost its race never takes a slot twice.
    std::atomic<uint64_t> write{0};
    std::atomic<uint64_t> read{0};
    bool timestamps = false;
    bool to_stdout = false;
    std::atomic<bool> active{false};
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

  // [ms] How long DeinitLogging waits for producers still writing into their slots; the
  // rings of one that has not finished by then are left, not freed.
  static constexpr int kInsertDrainMs = 1000;

  Ring m_log;
  Ring m_err;
  Ring m_dcm;
  std::mutex m_output_lock;  // the log side's: one pass at a time
  std::atomic<int> m_inserting{0};  // producers between their stop check and their slot's fill
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_hook_enabled{true};
  std::atomic<bool> m_stopping{false};
  sem_t m_wake;  // posted for every message queued and by the stop
  int64_t m_start_ms = 0;
  std::function<void()> m_hand_back_seam;
};
