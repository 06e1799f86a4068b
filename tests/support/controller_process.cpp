#include "support/controller_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <rtt/os/Scheduling.hpp>

#include "database/logic/task_para_manager.h"
#include "database/manager/default_database.h"
#include "support/build_variant.h"
#include "support/foreign_load.h"
#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "util/path/fixed_path.h"
#include "vos_entry/entry.h"

namespace varnos {
namespace test {

constexpr std::chrono::milliseconds ControllerProcess::kPatience;

namespace {

const char* const kStartedLine = "Controller start-up finished";

std::vector<std::string> LogFiles(const std::string& folder, bool dumps) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const bool dump = name.compare(0, 5, "@0x42") == 0 || name.compare(0, 4, "core") == 0;
    if (dumps ? dump : name.compare(0, 7, "vos.log") == 0) files.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());  // the names begin with their time
  return files;
}

}  // namespace

ControllerProcess::ControllerProcess(const std::string& root, const std::string& work_dir)
    : m_root(root), m_work_dir(work_dir) {
  BecomeSubreaper();
}

ControllerProcess::~ControllerProcess() {
  m_watch_quit = true;
  if (m_watch.joinable()) m_watch.join();
  // A stop that no wait of the test has told yet: told with its failure, else as a note.
  const std::string untold = ResumeWaits();
  if (!untold.empty()) {
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << untold;
    } else {
      std::cout << untold << std::endl;
    }
  }
  Reap();
  // The lock's holder holds this root's lock now, so it is this test's.
  for (pid_t pid : {LockHolder(), Ours(m_watchdog)}) {
    if (pid <= 0) continue;
    for (pid_t child : ChildrenOf(pid)) ::kill(child, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  if (const pid_t controller = Ours(m_controller)) ::kill(controller, SIGKILL);
  WaitForRegardless([this] {
    Reap();
    return LockHolder() == 0 && Ours(m_controller) == 0;
  },
          std::chrono::milliseconds(5000));
}

bool ControllerProcess::Seed() {
  const std::string script = std::string(VARNOS_TEST_SOURCE_DIR) + "/../scripts/seed-root";
  return RunProgram(script, {PerBuild<std::string>("four", "six"), m_root, m_work_dir}).status == 0;
}

pid_t ControllerProcess::LockHolder() const { return LockHolderOf(util::path::FixedPath(util::path::kLockFile)); }

void ControllerProcess::Reap() {
  // Only the program's processes: the test's other children (peers, burners) are reaped by
  // their own owners, which signal them until then.
  const std::string program = ProgramName();
  for (pid_t child : ChildrenOf(::getpid(), true)) {
    if (child != m_watchdog && child != m_controller && CommandName(child) != program) continue;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      m_reaped[child] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
}

std::string ControllerProcess::ProgramName() {
  const std::string path = VARNOS_PROGRAM_PATH;
  return path.substr(path.rfind('/') + 1).substr(0, 15);  // as the kernel keeps a command's name
}

pid_t ControllerProcess::Ours(pid_t pid) const {
  if (pid <= 0 || m_reaped.count(pid) != 0) return 0;
  const pid_t parent = ParentOf(pid);
  const bool watchdog_ours = m_watchdog > 0 && m_reaped.count(m_watchdog) == 0;
  return parent == ::getpid() || (watchdog_ours && pid != m_watchdog && parent == m_watchdog) ? pid : 0;
}

pid_t ControllerProcess::ControllerOtherThan(pid_t other) const {
  const std::vector<pid_t> children = ChildrenOf(m_watchdog);
  return children.size() == 1 && children[0] != other ? children[0] : 0;
}

bool ControllerProcess::Start(const std::vector<std::string>& args, bool simulation) {
  std::vector<std::string> all;
  if (simulation) all.push_back("-m");
  all.insert(all.end(), args.begin(), args.end());
  return Launch(all, kStartedLine);
}

bool ControllerProcess::StartUntil(const std::string& text) { return Launch({"-m"}, text); }

bool ControllerProcess::Launch(const std::vector<std::string>& all, const std::string& text) {
  const int finished_before = LogCount(text);
  // Trajectory streaming on free ports (named in the log), not on the fixed ones another
  // controller on this machine may hold.
  ::setenv("VARNOS_ROS_MOTION_PORT", "0", 1);
  ::setenv("VARNOS_ROS_STATE_PORT", "0", 1);
  // The SDK server likewise, and the pendant's server on a free port, unless the test
  // names theirs: two controllers of a parallel run on one fixed port would leave one of
  // them not listening.
  ::setenv("VARNOS_SDK_PORT", "0", 0);
  if (std::getenv("VARNOS_HMI_PORT") == nullptr) {
    ::setenv("VARNOS_HMI_PORT", std::to_string(FreeTcpPort()).c_str(), 0);
  }
  // The watchdog ends with this process (its reaper), and its controller with it, however
  // this process ends: a test killed from outside leaves neither running.
  ::setenv(vos_entry::kEndWithVariable, std::to_string(::getpid()).c_str(), 1);
  if (!m_watch.joinable()) m_watch = std::thread(&ControllerProcess::Watch, this);
  if (RunProgram(VARNOS_PROGRAM_PATH, all, ConsoleFile()).status != 0) return false;
  const bool up = WaitForRegardless(
      [&] {
        Reap();
        m_watchdog = LockHolder();
        m_controller = m_watchdog > 0 ? ControllerOtherThan(0) : 0;
        // A number reaped before is another process's now.
        for (pid_t pid : {m_watchdog, m_controller}) m_reaped.erase(pid);
        return m_controller > 0 && LogCount(text) > finished_before;
      },
      kPatience);
  return up;
}

namespace {

// The controller's CPUs: the first two, in place of which the test may have given others.
std::vector<int> ControllerCpus() {
  std::vector<int> cpus = {0, 1};
  if (const char* given = std::getenv(RTT::os::kTestCpusVariable)) {
    std::istringstream list(given);
    std::string cpu;
    for (int& k : cpus) {
      if (std::getline(list, cpu, ',')) k = std::atoi(cpu.c_str());
    }
  }
  return cpus;
}

// What each process took between two readings of a measure, the most first, in the words of
// ForeignRealTimeLoad::Top; the whole in `seconds`.
std::string TakenBetween(const std::vector<ForeignRealTimeLoad::Process>& before,
                         const std::vector<ForeignRealTimeLoad::Process>& after, double& seconds) {
  std::map<pid_t, double> earlier;
  for (const ForeignRealTimeLoad::Process& p : before) earlier[p.pid] = p.seconds;
  std::vector<ForeignRealTimeLoad::Process> taken;
  for (ForeignRealTimeLoad::Process p : after) {
    p.seconds -= earlier[p.pid];
    if (p.seconds > 0.0) taken.push_back(p);
  }
  std::sort(taken.begin(), taken.end(), [](const ForeignRealTimeLoad::Process& a, const ForeignRealTimeLoad::Process& b) {
    return a.seconds > b.seconds;
  });
  seconds = 0.0;
  std::ostringstream text;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    seconds += taken[i].seconds;
    if (i >= 3) continue;
    char line[32];
    std::snprintf(line, sizeof line, "%.2f", taken[i].seconds);
    text << (i > 0 ? ", " : "") << taken[i].name << " (" << taken[i].pid << ") " << line << " s";
  }
  if (taken.empty()) text << "none";
  return text.str();
}

// [ms] The controller's reporting thread, which is not real-time, logs a stop the watch saw
// this much later at most on a loaded machine.
constexpr double kReportLag = 100.0;

// How long ago [ms] a line of the controller's log was logged, by the time the line begins
// with ("[E|01/01 11:36:51.123456 17669]...", local time, of this year or the last); 0
// where it has none.
double LoggedAgo(const std::string& line) {
  std::tm at{};
  int micro = 0;
  char level = 0;
  if (std::sscanf(line.c_str(), "[%c|%2d/%2d %2d:%2d:%2d.%6d", &level, &at.tm_mon, &at.tm_mday, &at.tm_hour,
                  &at.tm_min, &at.tm_sec, &micro) != 7) {
    return 0.0;
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t now_t = std::chrono::system_clock::to_time_t(now);
  std::tm today{};
  ::localtime_r(&now_t, &today);
  at.tm_year = today.tm_year;
  at.tm_mon -= 1;
  at.tm_isdst = -1;
  std::time_t seconds = std::mktime(&at);
  if (seconds > now_t + 3600) {  // logged last year, before midnight of New Year's Eve
    at.tm_year -= 1;
    at.tm_isdst = -1;
    seconds = std::mktime(&at);
  }
  if (seconds == static_cast<std::time_t>(-1)) return 0.0;
  const auto logged = std::chrono::system_clock::from_time_t(seconds) + std::chrono::microseconds(micro);
  return std::max(0.0, std::chrono::duration<double, std::milli>(now - logged).count());
}

}  // namespace

void ControllerProcess::Watch() {
  constexpr auto kPoll = std::chrono::milliseconds(100);
  // Readings of the load kept: longer than any spell the watch tells before the robot stops
  // (its bound, some hundred milliseconds, and a look).
  constexpr auto kKept = std::chrono::seconds(5);
  // Looks at threads allowed on other CPUs too less often than a test's own measure: this one
  // runs beside every controller a test starts, and only has to name what took the CPUs.
  const ForeignRealTimeLoad load(ControllerCpus(), std::chrono::milliseconds(20));
  std::deque<ForeignTaken> taken;
  std::map<std::string, std::pair<std::size_t, std::string>> read;  // by file: bytes read, a line begun
  while (!m_watch_quit) {
    std::this_thread::sleep_for(kPoll);
    const auto now = std::chrono::steady_clock::now();
    taken.push_back({now, load.ByProcess()});
    while (taken.size() > 1 && now - taken[1].at > kKept) taken.pop_front();
    for (const std::string& file : LogFiles(m_work_dir + "/log", false)) {
      std::ifstream in(file, std::ios::binary);
      auto& at = read[file];
      in.seekg(static_cast<std::streamoff>(at.first));
      std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      at.first += more.size();
      at.second += more;
      for (std::size_t end; (end = at.second.find('\n')) != std::string::npos; at.second.erase(0, end + 1)) {
        const std::string reason = StopTold(at.second.substr(0, end), load, taken);
        if (!reason.empty()) AbandonWaits(reason);
      }
    }
  }
}

std::string ControllerProcess::StopTold(const std::string& line, const ForeignRealTimeLoad& load,
                                        const std::deque<ForeignTaken>& taken) const {
  static const std::regex starved(
      "Real-time activity '([^']*)' got no step for ([0-9.]+) ms, beyond its bound of ([0-9.]+) ms");
  std::smatch match;
  if (m_starved_stops_expected || !std::regex_search(line, match, starved)) return std::string();
  // The spell began its length before the line was logged (the line's own time; the
  // controller logs it on a thread that is not real-time, some time after the watch saw
  // it), and a loaded machine may keep this thread from reading it for longer than a poll:
  // the last reading before then, or the first one kept.
  const auto read_at = std::chrono::steady_clock::now();
  const double logged_ago = LoggedAgo(line);
  const auto spell = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::milli>(std::stod(match[2]) + kReportLag + logged_ago));
  const ForeignTaken* before = taken.empty() ? nullptr : &taken.front();
  for (const ForeignTaken& t : taken) {
    if (t.at <= read_at - spell) before = &t;
  }
  const double from = before != nullptr ? std::chrono::duration<double>(read_at - before->at).count() : 0.0;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  double seconds = 0.0;
  const std::string top =
      TakenBetween(before != nullptr ? before->by_process : std::vector<ForeignRealTimeLoad::Process>(),
                   load.ByProcess(), seconds);
  // The activity keeps to one of the CPUs: what starved it took that CPU for the spell.
  // Less than half of it on both is not what did.
  const bool theirs = seconds >= 0.5 * std::stod(match[2]) / 1000.0;
  std::ostringstream reason;
  reason << "The controller's cycle watch stopped the robot (alarm 10090): its real-time activity '" << match[1]
         << "' got no step for " << match[2] << " ms, beyond its bound of " << match[3]
         << " ms. Other programs' real-time threads took " << seconds << " s of its CPUs "
         << CpuListText(load.Cpus()) << " from " << static_cast<int>(from * 1000.0)
         << " ms before the stop was read to a second after (" << top << "; the stop logged "
         << static_cast<int>(logged_ago) << " ms before it was read)"
         << (theirs ? "" : ": less than half the spell, so other programs' real-time load does not explain this stop")
         << ". What the test checks after that stop was not judged.";
  return reason.str();
}

std::string ControllerProcess::ConsoleOutput() const { return ReadText(ConsoleFile()); }

bool ControllerProcess::StreamingPorts(int& motion, int& state) const {
  const std::regex line("Trajectory streaming listens on ports ([0-9]+) \\(motion\\) and ([0-9]+) \\(state\\)");
  const std::string log = Log();
  std::smatch match;
  bool found = false;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    motion = std::stoi((*it)[1]);
    state = std::stoi((*it)[2]);
    found = true;
  }
  return found;
}

bool ControllerProcess::Stop() {
  if (m_watchdog <= 0) return false;
  Reap();
  if (const pid_t watchdog = Ours(m_watchdog)) ::kill(watchdog, SIGTERM);
  // The watchdog reaps the controller; the test process reaps the watchdog.
  const bool ended = WaitForRegardless(
      [&] {
        Reap();
        return m_reaped.count(m_watchdog) != 0 && Ours(m_controller) == 0;
      },
      kPatience);
  return ended && m_reaped[m_watchdog] == 0;
}

bool ControllerProcess::KillControllerAndWaitForTheNext() {
  Reap();
  const pid_t old = Ours(m_controller);
  const int finished_before = LogCount(kStartedLine);
  if (old <= 0 || ::kill(old, SIGKILL) != 0) return false;
  return WaitForRegardless(
      [&] {
        Reap();
        m_controller = ControllerOtherThan(old);
        m_reaped.erase(m_controller);
        return m_controller > 0 && LogCount(kStartedLine) > finished_before;
      },
      kPatience);
}

bool ControllerProcess::KillAll() {
  Reap();
  const pid_t watchdog = Ours(m_watchdog), controller = Ours(m_controller);
  for (pid_t pid : {watchdog, controller}) {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
  // Gone once reaped: a killed process's leader reads as a zombie while its other threads,
  // which hold its files and locks, may still be ending. A controller its watchdog reaped
  // before it died is gone too.
  const auto gone = [&](pid_t pid) { return pid <= 0 || Ours(pid) == 0; };
  return WaitForRegardless(
      [&] {
        Reap();
        return gone(watchdog) && gone(controller) && LockHolder() == 0;
      },
      kPatience);
}

std::string ControllerProcess::Log() const {
  std::string text;
  for (const std::string& file : LogFiles(m_work_dir + "/log", false)) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

int ControllerProcess::LogCount(const std::string& text) const {
  std::istringstream lines(Log());
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

std::vector<std::string> ControllerProcess::CoreDumps() const { return LogFiles(m_work_dir + "/log", true); }

void ControllerProcessTest::SetUp() {
  // A crash would leave a kernel core too; none is expected.
  struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
  ASSERT_TRUE(m_process->Seed());
}

void ControllerProcessTest::StartController() {
  ASSERT_TRUE(m_process->Start()) << m_process->Log();
  m_stop_expected = true;
}

void ControllerProcessTest::TearDown() {
  if (m_process && m_stop_expected) {
    EXPECT_TRUE(m_process->Stop()) << m_process->Log();
  }
  // A controller that ended under the test is told only there.
  if (m_process && HasFailure()) std::cout << "The program's console output:\n" << m_process->ConsoleOutput();
  m_process.reset();
  for (const std::string& name : m_env_names) ::unsetenv(name.c_str());
  m_env_names.clear();
}

void ControllerProcessTest::SetEnv(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
  if (std::find(m_env_names.begin(), m_env_names.end(), name) == m_env_names.end()) m_env_names.push_back(name);
}

void ControllerProcessTest::UseFreePorts() {
  m_hmi_port = FreeTcpPort();
  ASSERT_NE(m_hmi_port, 0);
  SetEnv("VARNOS_HMI_PORT", std::to_string(m_hmi_port));
  for (const char* name : {"VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) SetEnv(name, "0");
}

std::vector<int> ControllerProcessTest::UseQuietCpus() {
  std::vector<int> cpus = QuietCpus(2, {0, 1});
  if (cpus.size() < 2) cpus = {0, 1};
  SetEnv(RTT::os::kTestCpusVariable, CpuListText(cpus));
  return cpus;
}

void AddStaticMotionTask(int id, const std::string& name, const std::string& dir) { AddStaticTask(id, name, dir, true); }

void AddStaticTask(int id, const std::string& name, const std::string& dir, bool motion) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  TaskParam record;
  record.id = id;
  name.copy(record.task_name, sizeof(record.task_name) - 1);
  std::string("main").copy(record.main_entry, sizeof(record.main_entry) - 1);
  record.task_type = 1;  // static
  record.is_motion_task = motion;
  record.trust_level = 1;
  record.task_in_foreground_id = -1;
  // The path whole: a temporary root makes it longer than the record's field.
  ASSERT_EQ(TaskParaManager::GetInstance()->AddTask(record, true, dir), 0);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test
}  // namespace varnos
