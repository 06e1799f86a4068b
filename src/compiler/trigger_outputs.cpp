/*
 * Writes trigger outputs into their signal symbols, either at once or through a ring that one
 * worker thread empties. Fire picks the path under m_mutex, and step carries out the waiting jobs
 * from the front. m_handed and m_carried count jobs in and out of the ring, and WaitCarried
 * compares them. Logging happens in step, so a firing thread only queues a job or raises a
 * counter.
 */
#include "compiler/trigger_outputs.h"

#include <exception>
#include <mutex>

#include <glog/logging.h>
#include <rtt/os/threads.hpp>

#include "compiler/system_symbol_manager.h"

TriggerOutputs& TriggerOutputs::Instance() {
  static TriggerOutputs outputs;
  return outputs;
}

// A period of 0 makes the activity sleep until trigger() wakes it for step. It is the last member
// declared, so the ring, the mutex and the counters exist before the thread starts.
TriggerOutputs::TriggerOutputs() : m_activity(ORO_SCHED_OTHER, RTT::os::LowestPriority, 0.0, this, "trigger_outputs") {
  m_activity.start();
}

TriggerOutputs::~TriggerOutputs() {
  WaitCarried(std::chrono::seconds(10));
  m_activity.stop();
}

bool TriggerOutputs::Write(const Output& output, const SystemSymbolManager::RecordPtr& variable, bool& gone) {
  // The null test must come before the dereference, and the type test before the unchecked cast
  // below. False with `gone` unset means that SetValue refused the value.
  gone = !variable || variable->GetType() != output.type || !variable->GetValue();
  if (gone) return false;
  return static_cast<SignalT<int>*>(variable->GetValue())->SetValue(output.value);
}

void TriggerOutputs::TellGone(const Output& output) {
  LOG(ERROR) << "Trigger output " << output.name << " no longer exists (42204)";
}

bool TriggerOutputs::WriteWaiting(const Output& output, bool& gone) {
  return Write(output, SystemSymbolManager::Instance()->GetSignalSymbol(output.name), gone);
}

bool TriggerOutputs::QueueLocked(const OutputPtr& output, Kind kind) {
  if (m_count == kWaiting) return false;
  // Wraps round the ring: with m_first = 62 and m_count = 3 the job goes into slot 65 % 64 = 1.
  Job& job = m_jobs[(m_first + m_count) % kWaiting];
  job.output = output;  // the slot was emptied when it was last taken: nothing is freed here
  job.kind = kind;
  ++m_count;
  ++m_handed;
  m_activity.trigger();
  return true;
}

bool TriggerOutputs::Fire(const OutputPtr& output) {
  if (!output) return false;
  {
    std::lock_guard<RTT::os::Mutex> lock(m_mutex);
    // An output handed on before this one is written first, whatever the lock is now.
    SystemSymbolManager::RecordPtr variable;
    if (m_count == 0 && SystemSymbolManager::Instance()->TryGetSignalSymbol(output->name, variable)) {
      bool gone = false;
      const bool written = Write(*output, variable, gone);
      if (gone && !QueueLocked(output, Kind::kGone)) ++m_gone_untold;
      return written;
    }
    if (QueueLocked(output, Kind::kWrite)) return true;
  }
  // m_mutex has been released here: step needs it to finish a job, and the lookup may wait long.
  bool gone = false;
  const bool written = WriteWaiting(*output, gone);
  {
    std::lock_guard<RTT::os::Mutex> lock(m_mutex);
    ++m_overflows;
    if (gone) ++m_gone_untold;
  }
  m_activity.trigger();  // the thread tells both
  return written;
}

bool TriggerOutputs::WaitCarried(std::chrono::milliseconds limit) {
  std::unique_lock<RTT::os::Mutex> lock(m_mutex);
  // Jobs handed on after this point are not waited for: with 10 handed and 7 carried, the wait
  // ends at 10 even if 12 are handed by then.
  const unsigned long long handed = m_handed;
  return m_carried_cond.wait_for(lock, limit, [this, handed] { return m_carried >= handed; });
}

unsigned long long TriggerOutputs::Overflows() const {
  std::lock_guard<RTT::os::Mutex> lock(m_mutex);
  return m_overflows;
}

void TriggerOutputs::step() {
  for (;;) {
    OutputPtr output;
    Kind kind = Kind::kWrite;
    unsigned long long overflows = 0, gone_untold = 0;
    {
      std::lock_guard<RTT::os::Mutex> lock(m_mutex);
      overflows = m_overflows - m_overflows_told;
      m_overflows_told = m_overflows;
      gone_untold = m_gone_untold;
      m_gone_untold = 0;
      if (m_count > 0) {
        output = m_jobs[m_first].output;  // stays queued until written: later triggers queue behind it
        kind = m_jobs[m_first].kind;
      }
    }
    if (overflows > 0)
      LOG(WARNING) << "trigger_outputs: " << overflows << " trigger outputs written by the thread that fired them, "
                   << kWaiting << " were waiting already";
    if (gone_untold > 0)
      LOG(ERROR) << "trigger_outputs: " << gone_untold << " trigger outputs found their signals gone (42204)";
    if (!output) return;
    // An exception must not skip the block that removes the job, or the ring would keep its head
    // and m_carried would fall behind m_handed.
    try {
      bool gone = kind == Kind::kGone;
      if (!gone) WriteWaiting(*output, gone);
      if (gone) TellGone(*output);
    } catch (const std::exception& e) {
      LOG(ERROR) << "A trigger output could not be written: " << e.what();
    }
    {
      std::lock_guard<RTT::os::Mutex> lock(m_mutex);
      // The local `output` still holds a reference, so nothing is freed under the lock; it is
      // dropped after the notification.
      m_jobs[m_first].output.reset();
      m_first = (m_first + 1) % kWaiting;
      --m_count;
      ++m_carried;
    }
    m_carried_cond.notify_all();
    output.reset();
  }
}
