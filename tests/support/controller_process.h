#pragma once

// The controller program of this build run as a user runs it, for end-to-end tests: under
// the test's temporary root (VARNOS_ROOT) and working directory, seeded by
// scripts/seed-root, started in simulation mode (it detaches at once; the test process
// becomes the reaper of the watchdog and the controller), stopped with SIGTERM to its
// watchdog. The destructor leaves no process behind: whatever still runs is killed and
// reaped. A test process that ends otherwise (killed) takes them with it: the watchdog is
// told to stop when its reaper ends (VARNOS_TEST_END_WITH).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/foreign_load.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

class ControllerProcess {
 public:
  // `root`, `work_dir`: the test's root and working directory.
  ControllerProcess(const std::string& root, const std::string& work_dir);
  ~ControllerProcess();
  ControllerProcess(const ControllerProcess&) = delete;
  ControllerProcess& operator=(const ControllerProcess&) = delete;

  // Runs scripts/seed-root for this build; true when it succeeded.
  bool Seed();
  // Starts the program with `args` (after "-m" when `simulation`), and waits until its
  // start-up is through ("Controller start-up finished" in its log). False when it is not
  // within the limit. Without "-m" the program runs its real hardware component on the
  // simulated EtherCAT bus of the working directory's network description.
  bool Start(const std::vector<std::string>& args = {}, bool simulation = true);
  // Starts the program in simulation mode and waits only until its log holds a line with
  // `text` (a step of the start-up, say). False when it does not within the limit.
  bool StartUntil(const std::string& text);
  // Asks the watchdog to end (SIGTERM) and waits for both processes to end. True when
  // both ended within the limit and the watchdog with status 0 (it ends only after its
  // controller, without starting another).
  bool Stop();
  // Kills the controller (SIGKILL) and waits until the watchdog has started a new one
  // that finished its start-up. True when it has.
  bool KillControllerAndWaitForTheNext();
  // Kills the watchdog and the controller at once (SIGKILL), as a power loss ends them,
  // and waits until both are gone and the lock is free. True when they are; Start runs
  // the program again.
  bool KillAll();

  pid_t Watchdog() const { return m_watchdog; }
  pid_t Controller() const { return m_controller; }
  // The watchdog named by the lock file, 0 when the lock is free.
  pid_t LockHolder() const;
  // Every log file of the working directory's log folder, oldest first, joined.
  std::string Log() const;
  // What the program wrote to its console (the watchdog's lines: how a controller ended,
  // that a new one starts).
  std::string ConsoleOutput() const;
  // Lines of the log that contain `text`.
  int LogCount(const std::string& text) const;
  // The ports trajectory streaming listens on, from the newest start's log line; false
  // when the log has none.
  bool StreamingPorts(int& motion, int& state) const;
  // Files of the log folder that are core dumps.
  std::vector<std::string> CoreDumps() const;
  // Exit statuses (signals as 128 + number) of the processes this process reaped (the
  // watchdog; the watchdog reaps its controllers).
  const std::map<pid_t, int>& Reaped() const { return m_reaped; }

  // The test starves the controller's real-time activities itself (burners above them): the
  // cycle watch's stops are what it checks, and they do not abandon its waits (see Watch).
  void ExpectStarvedStops() { m_starved_stops_expected = true; }

  // How long a start, stop or restart may take. A start on the simulated bus takes some
  // ten seconds unloaded (the drives' start-up pauses) and much longer on a loaded
  // machine; a wait ends as soon as its condition holds.
  static constexpr std::chrono::milliseconds kPatience{60000};

 private:
  // Reaps the program's processes that ended (those this process parents).
  void Reap();
  // The program's name as the kernel keeps it.
  static std::string ProgramName();
  // `pid` while it is one of this test's controller processes, else 0. A process that ended
  // and was reaped leaves its number free, and on a busy machine the kernel soon gives it to
  // another program, another test's controller among them: a signal to it would end that
  // one. The watchdog is this process's child (it is the subreaper) until reaped here; a
  // controller is the watchdog's child, or this process's once its watchdog ended.
  pid_t Ours(pid_t pid) const;
  // Starts the program with `args` and waits until a controller's log holds one more line
  // with `text` than before.
  bool Launch(const std::vector<std::string>& args, const std::string& text);
  // The single child of the watchdog that is not `other`; 0 when none.
  pid_t ControllerOtherThan(pid_t other) const;

  std::string ConsoleFile() const { return m_work_dir + "/varnos.out"; }
  // What other programs' real-time threads had taken of the controller's CPUs by a time.
  struct ForeignTaken {
    std::chrono::steady_clock::time_point at;
    std::vector<ForeignRealTimeLoad::Process> by_process;
  };
  // From the first start until destruction, on a thread of its own: the lines the
  // controller logs are read as they come, and where its cycle watch stopped the robot (a
  // real-time activity got no step beyond its bound: alarm 10090) the test's waits are
  // abandoned (AbandonWaits), with the activity, and what other programs' real-time threads
  // took of the controller's CPUs from the spell's start to a second after the stop, as the
  // reason. That load is measured all along: a program whose load starved the cycle and
  // ended with the spell (another test's burners, stopped once its own controller was
  // stopped) is named too.
  void Watch();
  // The reason for a line of the log, empty when it tells no stop of the cycle watch.
  // `load`: the measure of the controller's CPUs; `taken`: its readings so far, oldest first.
  std::string StopTold(const std::string& line, const ForeignRealTimeLoad& load,
                       const std::deque<ForeignTaken>& taken) const;

  std::string m_root;
  std::string m_work_dir;
  pid_t m_watchdog = 0;
  pid_t m_controller = 0;
  std::map<pid_t, int> m_reaped;
  bool m_starved_stops_expected = false;
  std::thread m_watch;
  std::atomic<bool> m_watch_quit{false};
};

// Puts a static motion task running the project in `dir` into the task table of the
// database, creating the default database first (as the controller would on its first
// start) when there is none. A task that cannot be added fails the test fatally: callers
// wrap it in ASSERT_NO_FATAL_FAILURE, so that the test does not go on without it.
void AddStaticMotionTask(int id, const std::string& name, const std::string& dir);
// The same for a static task with or without motion; tasks without motion start by
// themselves once the controller has started.
void AddStaticTask(int id, const std::string& name, const std::string& dir, bool motion);

// A test of the controller program under its own temporary root: no core files, the root
// seeded, `m_process` ready to start; whatever still runs ends with the test.
class ControllerProcessTest : public TempRootTest {
 protected:
  void SetUp() override;
  // Ends what still runs (a controller started with StartController is expected to stop
  // cleanly), then removes the variables the test set with SetEnv.
  void TearDown() override;
  // Starts the program in simulation mode.
  void StartController();
  void AddStaticMotionTask(int id, const std::string& name, const std::string& dir) {
    test::AddStaticMotionTask(id, name, dir);
  }
  // A variable of the program's environment for this test only.
  void SetEnv(const char* name, const std::string& value);
  // The pendant server on a free port of its own (`m_hmi_port`) and trajectory streaming
  // on free ports: another controller on this machine may hold the fixed ones.
  void UseFreePorts();
  // The controller's cycles on the two least busy CPUs but the first two, where the suite's
  // real-time burners and other controllers keep their threads (on a machine of two CPUs,
  // the first two): the CPUs given.
  std::vector<int> UseQuietCpus();

  std::unique_ptr<ControllerProcess> m_process;
  int m_hmi_port = 0;

 private:
  std::vector<std::string> m_env_names;
  bool m_stop_expected = false;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace test
}  // namespace varnos
