/*
 * Takes printf-style messages from any thread into fixed rings and writes them out later from one
 * log thread. Insert formats the text into a claimed slot, marks it filled and posts m_wake;
 * ThreadMain wakes and has ProcessAllMsgs walk the rings, linked through next from m_log on. The
 * filled flag passes a slot from producer to log side, and the read count gives it back. The rings
 * must exist before messages are queued, and once DeinitLogging has begun, new messages are
 * dropped although the caller still gets kQueued.
 */
#include "dev/ethercat/acontis/acontis_logging.h"

#include <glog/logging.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <rtt/os/Scheduling.hpp>

namespace {

// The first log sink created: the kit's message hook writes into it.
std::atomic<CAtEmLogging*> g_first_sink{nullptr};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CAtEmLogging::CAtEmLogging() {
  m_start_ms = SteadyMs();
  sem_init(&m_wake, 0, 0);
}

CAtEmLogging::~CAtEmLogging() {
  // The log thread sleeps on m_wake, so it has to be joined before the semaphore is destroyed.
  DeinitLogging();
  sem_destroy(&m_wake);
}

void CAtEmLogging::InitMsgBuffer(Ring& ring, const char* name, uint32_t slots, bool timestamps, bool to_stdout,
                                 bool skip) {
  ring.count = slots;
  ring.slots = new Slot[slots];
  ring.texts = new char[std::size_t(slots) * (kMessageLength + 1)]();
  // All texts share one block, 201 bytes apart: slot 2 starts at byte 402.
  for (uint32_t i = 0; i < slots; ++i) ring.slots[i].text = ring.texts + std::size_t(i) * (kMessageLength + 1);
  ring.write.store(0);
  ring.read.store(0);
  ring.timestamps = timestamps;
  ring.to_stdout = to_stdout;
  ring.skip_identical = skip;
  ring.skipped = 0;
  ring.last[0] = '\0';
  std::snprintf(ring.name, sizeof ring.name, "%s", name);
  // Set last, so that a producer that sees the ring active also sees its slots and count.
  ring.active = true;
}

// Leaves null pointers and a zero count, so a second DeinitLogging, such as the destructor's after
// an explicit call, frees nothing twice.
void CAtEmLogging::DeinitMsgBuffer(Ring& ring) {
  ring.active = false;
  delete[] ring.slots;
  delete[] ring.texts;
  ring.slots = nullptr;
  ring.texts = nullptr;
  ring.count = 0;
}

int CAtEmLogging::InitRings() {
  if (m_log.active) return 0;
  InitMsgBuffer(m_log, "Log", 1000, false, true, true);
  InitMsgBuffer(m_err, "Err", 500, true, false, true);
  InitMsgBuffer(m_dcm, "DCM", 1000, false, false, false);
  m_log.next = &m_err;
  m_err.next = &m_dcm;
  CAtEmLogging* none = nullptr;
  // Succeeds just for the first sink; a later one keeps its own rings, but the static hook goes on
  // writing into the first.
  g_first_sink.compare_exchange_strong(none, this);
  return 0;
}

int CAtEmLogging::InitLogging(EC_T_DWORD, EC_T_DWORD, EC_T_DWORD priority, EC_T_DWORD cpu, const char*, EC_T_DWORD) {
  InitRings();
  if (m_thread.joinable()) return 0;
  m_stop = false;
  m_thread = std::thread(&CAtEmLogging::ThreadMain, this);
  pthread_setname_np(m_thread.native_handle(), "tAtEmLog");
  sched_param param{};
  param.sched_priority = static_cast<int>(priority);
  pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &param);  // refused without privileges: fine
  SetLogThreadAffinity(cpu);
  while (!m_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

int CAtEmLogging::SetLogThreadAffinity(EC_T_DWORD cpu) {
  if (!m_thread.joinable()) return 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(RTT::os::MappedCpu(cpu), &set);
  pthread_setaffinity_np(m_thread.native_handle(), sizeof set, &set);
  return 0;
}

void CAtEmLogging::DeinitLogging() {
  CAtEmLogging* self = this;
  // Clears the hook's target only if it is this sink; another sink registered there stays.
  g_first_sink.compare_exchange_strong(self, nullptr);
  // Must come before the wait on m_inserting: a producer either sees this flag and leaves, or has
  // already been counted and is waited for.
  m_stopping = true;
  m_stop = true;
  // Wakes a thread asleep on empty rings, which would otherwise not see m_stop and block the join.
  sem_post(&m_wake);
  if (m_thread.joinable()) m_thread.join();
  // Producers that passed the stop check before it was set finish their slot first.
  const int64_t deadline = SteadyMs() + kInsertDrainMs;
  while (m_inserting.load() > 0) {
    if (SteadyMs() >= deadline) {
      std::fprintf(stderr, "EtherCAT log sink: a producer did not finish its message, its rings are kept\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Keeps a ProcessAllMsgs or Pending call on another thread out of the rings while they are
  // freed.
  std::lock_guard<std::mutex> out(m_output_lock);
  DeinitMsgBuffer(m_log);
  DeinitMsgBuffer(m_err);
  DeinitMsgBuffer(m_dcm);
}

void CAtEmLogging::ThreadMain() {
  m_running = true;
  while (!m_stop.load()) {
    ProcessAllMsgs();
    // True after a pass that hit its limit: 45 different messages in one ring go out as 20, 20 and
    // 5, with a sleep after each of the first two passes.
    if (Pending()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the pace of the output
      continue;
    }
    // A message queued after the look above has posted: the wait returns at once.
    while (sem_wait(&m_wake) != 0 && errno == EINTR) {
    }
    // Five messages leave five posts; one pass can take them all, so the surplus is removed here
    // to avoid four empty rounds. Nothing is lost, as a slot is filled before its post.
    while (sem_trywait(&m_wake) == 0) {
    }  // the posts of the messages the next pass takes
  }
  ProcessAllMsgs();
  m_running = false;
}

EC_T_DWORD CAtEmLogging::Insert(Ring& ring, bool line_end, bool kit_message, const char* format, va_list args) {
  // Counted before the stop check: a stop that comes after it waits for this message.
  struct Inserting {
    explicit Inserting(std::atomic<int>& n) : count(n) { count.fetch_add(1); }
    ~Inserting() { count.fetch_sub(1); }
    std::atomic<int>& count;
  } inserting(m_inserting);
  if (m_stopping.load()) return kQueued;
  if (!ring.active.load(std::memory_order_acquire)) return kRingInactive;
  // One slot stays free, as before: a full ring holds count - 1 messages.
  uint64_t claimed = ring.write.load(std::memory_order_relaxed);
  // A failed exchange loads the current count into claimed, so the test for a full ring is
  // repeated before the next try.
  do {
    if (claimed - ring.read.load(std::memory_order_acquire) >= ring.count - 1) return kRingFull;
  } while (!ring.write.compare_exchange_weak(claimed, claimed + 1, std::memory_order_acq_rel));
  // The count of claims keeps growing and the remainder picks the slot: claim 2003 in a ring of
  // 1000 lands in slot 3.
  Slot* slot = &ring.slots[claimed % ring.count];
  slot->timestamp_ms = ring.timestamps ? static_cast<uint32_t>(SteadyMs() - m_start_ms) : 0;
  slot->line_end = line_end;
  slot->kit_message = kit_message;
  // Formatted on the caller's thread because the arguments do not outlive the call. Text beyond
  // 200 characters is cut off, and the result is still terminated.
  std::vsnprintf(slot->text, kMessageLength + 1, format, args);
  // The release pairs with the acquire in ProcessMsgs: whoever sees filled also sees the text and
  // the flags written above.
  slot->filled.store(true, std::memory_order_release);
  // Posted after the fill; the other way round the thread could use up the post, find the slot
  // unfilled and go back to sleep.
  sem_post(&m_wake);
  return kQueued;
}

// A macro because va_start has to run in the variadic function itself; it relies on the last named
// parameter being called format.
#define VARNOS_LOG_INTO(ring, line_end, kit)                                 \
  va_list args;                                                              \
  va_start(args, format);                                                    \
  const EC_T_DWORD result = Insert((ring), (line_end), (kit), format, args); \
  va_end(args);                                                              \
  return result

// The Add variants differ only in line_end: standard output then gets no newline, so the next
// message continues the line. In the process log each part is still a record of its own.
EC_T_DWORD CAtEmLogging::LogMsg(const char* format, ...) { VARNOS_LOG_INTO(m_log, true, false); }
EC_T_DWORD CAtEmLogging::LogMsgAdd(const char* format, ...) { VARNOS_LOG_INTO(m_log, false, false); }
EC_T_DWORD CAtEmLogging::LogError(const char* format, ...) { VARNOS_LOG_INTO(m_log, true, false); }
EC_T_DWORD CAtEmLogging::LogErrorAdd(const char* format, ...) { VARNOS_LOG_INTO(m_log, false, false); }
// DCM messages have a ring of their own, so a burst of them cannot use up the slots of the general
// messages.
EC_T_DWORD CAtEmLogging::LogDcm(const char* format, ...) { VARNOS_LOG_INTO(m_dcm, true, false); }
EC_T_DWORD CAtEmLogging::LogDcmAdd(const char* format, ...) { VARNOS_LOG_INTO(m_dcm, false, false); }

#undef VARNOS_LOG_INTO

EC_T_DWORD CAtEmLogging::OsDbgMsgHook(const char* format, va_list args) {
  // Queued without a line end, so the kit's text reaches standard output as it came. With the hook
  // disabled or no active ring, it is printed at once on the caller's thread.
  if (m_hook_enabled.load() && m_log.active) return Insert(m_log, false, true, format, args);
  std::vprintf(format, args);
  return kQueued;
}

EC_T_DWORD CAtEmLogging::OsDbgMsgHookWrapper(const char* format, va_list args) {
  CAtEmLogging* sink = g_first_sink.load();
  if (sink != nullptr) return sink->OsDbgMsgHook(format, args);
  std::vprintf(format, args);
  return kQueued;
}

void CAtEmLogging::ProcessMsgs(Ring& ring) {
  if (!ring.active) return;
  int passed = 0;
  while (passed < kPassLimit) {
    const uint64_t read = ring.read.load(std::memory_order_relaxed);
    Slot& slot = ring.slots[read % ring.count];
    // An unfilled slot stops the pass even if later ones are ready, which keeps the order of the
    // claims.
    if (!slot.filled.load(std::memory_order_acquire)) break;  // free, or claimed and not yet filled
    // Compares with the last text passed on. A, A, A, B comes out as A, "2 identical messages
    // skipped", B; the repeats do not count towards kPassLimit, and their number is reported only
    // when a different, non-empty text arrives.
    const bool identical = ring.skip_identical && std::strncmp(slot.text, ring.last, kMessageLength) == 0;
    if (identical) {
      ++ring.skipped;
    } else {
      if (ring.skipped > 0 && slot.text[0] != '\0') {
        if (ring.to_stdout) std::printf("%d identical messages skipped\n", ring.skipped);
        LOG(INFO) << ring.skipped << " identical messages skipped";
        ring.skipped = 0;
      }
      if (ring.to_stdout) std::printf(slot.line_end ? "%s\n" : "%s", slot.text);
      if (ring.timestamps && slot.line_end) {
        char head[64];
        std::snprintf(head, sizeof head, "%06d %s: ", static_cast<int>(slot.timestamp_ms),
                      slot.kit_message ? "OSDBG" : "");
        LOG(INFO) << head;
      }
      LOG(INFO) << slot.text;
      std::snprintf(ring.last, sizeof ring.last, "%s", slot.text);
      ++passed;
    }
    // Cleared before the read count moves on: a producer could otherwise refill the slot first and
    // have its new message wiped by this store.
    slot.filled.store(false, std::memory_order_release);
    if (m_hand_back_seam) m_hand_back_seam();
    ring.read.store(read + 1, std::memory_order_release);
  }
}

void CAtEmLogging::ProcessAllMsgs() {
  // The lock makes its holder the only reader of the rings, which is why the read count can be
  // loaded relaxed.
  std::lock_guard<std::mutex> hold(m_output_lock);
  for (Ring* ring = &m_log; ring != nullptr; ring = ring->next) ProcessMsgs(*ring);
}

bool CAtEmLogging::Pending() {
  std::lock_guard<std::mutex> hold(m_output_lock);
  for (Ring* ring = &m_log; ring != nullptr; ring = ring->next) {
    if (!ring->active) continue;
    const Slot& slot = ring->slots[ring->read.load(std::memory_order_relaxed) % ring->count];
    if (slot.filled.load(std::memory_order_acquire)) return true;
  }
  return false;
}
