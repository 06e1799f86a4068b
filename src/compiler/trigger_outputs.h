#pragma once

// The output a trigger writes when it fires (TriggIO), on the thread that fires it: the
// hardware cycle, the look-ahead or program execution. The signal is looked up by name
// when the trigger fires, in the system symbols, whose lock a signal load or a rebuild
// takes for writing on an ordinary thread (the lock does not inherit priority). So a
// trigger only tries that lock: where it is free and no trigger before it still waits, the
// output is written at once; otherwise the lookup and the write are handed to the thread
// "trigger_outputs", which makes them as soon as the lock is let go, in the order handed.
// The line of an output whose signal has gone is written by that thread too.
//
// Handing on allocates nothing: up to kWaiting outputs wait in a fixed ring, under a short
// lock that inherits priority; the thread holds it only to take a job and to end it, never
// while it waits for the lookup. An output beyond the ring is written in the firing thread,
// waiting for the lookup, as without the hand-over (never dropped); such outputs are
// counted and told by the thread.
//
// Threads: Fire from any thread; WaitCarried from any but "trigger_outputs".

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>
#include <rtt/Activity.hpp>
#include <rtt/base/RunnableInterface.hpp>
#include <rtt/os/Mutex.hpp>

class SymbolRecord;

class TriggerOutputs : private RTT::base::RunnableInterface {
 public:
  // What a trigger writes: the signal variable's name and type, and the value. Made when
  // the trigger is set up, never changed afterwards.
  struct Output {
    std::string name;
    int type = 0;
    int value = 0;
  };
  using OutputPtr = boost::shared_ptr<const Output>;

  static constexpr std::size_t kWaiting = 64;

  // The process-wide hand-over. Its thread starts on first use: make it on an ordinary
  // thread (where the trigger is set up) before any trigger fires.
  static TriggerOutputs& Instance();

  TriggerOutputs();
  ~TriggerOutputs() override;
  TriggerOutputs(const TriggerOutputs&) = delete;
  TriggerOutputs& operator=(const TriggerOutputs&) = delete;

  // Writes `output`'s value into its signal variable, or hands that on. False where the
  // signal is found gone or of another type, or refuses the value; true where it is
  // written or handed on.
  bool Fire(const OutputPtr& output);
  // Waits until every output handed on so far has been carried out; false after `limit`.
  bool WaitCarried(std::chrono::milliseconds limit);
  // Outputs written in the firing thread because the ring was full.
  unsigned long long Overflows() const;

 private:
  enum class Kind { kWrite, kGone };
  struct Job {
    OutputPtr output;
    Kind kind = Kind::kWrite;
  };
  // Under m_mutex: queues a job and wakes the thread; false where the ring is full.
  bool QueueLocked(const OutputPtr& output, Kind kind);
  // Writes the value into the variable looked up; false, with `gone` set where it is not
  // (any longer) the output's signal.
  static bool Write(const Output& output, const boost::shared_ptr<SymbolRecord>& variable, bool& gone);
  static void TellGone(const Output& output);
  // Looks up and writes, waiting for the lock where it is held; false as Fire, with `gone`
  // set where the signal is gone.
  static bool WriteWaiting(const Output& output, bool& gone);
  void step() override;

  mutable RTT::os::Mutex m_mutex;
  std::condition_variable_any m_carried_cond;
  std::array<Job, kWaiting> m_jobs;
  std::size_t m_first = 0;  // the next to carry out
  std::size_t m_count = 0;  // waiting, the one being carried out among them
  unsigned long long m_handed = 0;
  unsigned long long m_carried = 0;
  unsigned long long m_overflows = 0;
  unsigned long long m_overflows_told = 0;  // the thread's
  unsigned long long m_gone_untold = 0;     // lines of gone signals the ring had no room for
  RTT::Activity m_activity;
};
