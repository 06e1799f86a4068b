#include "support/foreign_load.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/process_claim.h"

namespace varnos {
namespace test {
namespace {

constexpr auto kFindPeriod = std::chrono::milliseconds(500);
constexpr unsigned long kKernelThread = 0x00200000;  // PF_KTHREAD
// Fields of a stat file after the command's closing parenthesis (field number - 3).
constexpr std::size_t kPpid = 1, kFlags = 6, kStartTime = 19, kProcessor = 36, kPolicy = 38;

// A small /proc file whole; empty when it cannot be read (its process or thread ended).
std::string ReadSmall(const std::string& path) {
  char buffer[4096];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The command of a stat file ("(name)" may hold spaces and parentheses); empty if none.
std::string Command(const std::string& stat) {
  const std::size_t open = stat.find('('), close = stat.rfind(')');
  return open != std::string::npos && close != std::string::npos && close > open
             ? stat.substr(open + 1, close - open - 1)
             : std::string();
}

// The fields of a stat file after the command ("(name)" may hold spaces and parentheses).
std::vector<std::string> Fields(const std::string& stat) {
  std::vector<std::string> fields;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Run time [ns] from a schedstat file; false when there is none.
bool RunTime(const std::string& folder, unsigned long long& ns) {
  const std::string text = ReadSmall(folder + "/schedstat");
  return !text.empty() && std::sscanf(text.c_str(), "%llu", &ns) == 1;
}

bool Holds(const std::vector<int>& cpus, int cpu) { return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end(); }

// A CPU handed out as quiet is claimed for the life of this process, as the test ports are:
// test processes that look for quiet CPUs at the same moment (the probe sees the same
// counts) never get the same ones while others are free. The process's own claims stay its
// own for its later tests.
bool ClaimCpuForThisProcess(int cpu) {
  static std::mutex mutex;
  static std::set<int> claimed;
  std::lock_guard<std::mutex> hold(mutex);
  if (claimed.count(cpu) > 0) return true;
  if (!ClaimForThisProcess("cpus", cpu)) return false;
  claimed.insert(cpu);
  return true;
}

// Clock ticks since boot, as /proc gives a process's start time.
unsigned long long TicksNow() {
  timespec t{};
  ::clock_gettime(CLOCK_BOOTTIME, &t);
  const long hz = ::sysconf(_SC_CLK_TCK);
  return static_cast<unsigned long long>(t.tv_sec) * hz + static_cast<unsigned long long>(t.tv_nsec) * hz / 1000000000;
}

}  // namespace

ForeignRealTimeLoad::ForeignRealTimeLoad(std::vector<int> cpus, std::chrono::milliseconds look)
    : m_cpus(std::move(cpus)), m_look(look), m_began(TicksNow()) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Find();
  }
  m_thread = std::thread(&ForeignRealTimeLoad::Loop, this);
}

ForeignRealTimeLoad::~ForeignRealTimeLoad() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void ForeignRealTimeLoad::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto next_find = std::chrono::steady_clock::now() + kFindPeriod;
  while (!m_wake.wait_for(lock, m_look, [this] { return m_quit; })) {
    if (std::chrono::steady_clock::now() < next_find) {
      Look(false);
      continue;
    }
    Find();
    next_find = std::chrono::steady_clock::now() + kFindPeriod;
  }
}

void ForeignRealTimeLoad::Look(bool all) const {
  for (auto it = m_threads.begin(); it != m_threads.end();) {
    Thread& t = it->second;
    if (t.only_here && !all) {
      ++it;
      continue;
    }
    const std::string folder =
        "/proc/" + std::to_string(std::get<0>(it->first)) + "/task/" + std::to_string(std::get<1>(it->first));
    unsigned long long ran = 0;
    const std::string stat = ReadSmall(folder + "/stat");
    const std::vector<std::string> f = Fields(stat);
    if (f.size() <= kPolicy || !RunTime(folder, ran) || std::strtoull(f[kStartTime].c_str(), nullptr, 10) != std::get<2>(it->first)) {
      // Ended: what it ran since the last look is not known, what it ran before stays.
      auto& ended = m_ended[std::get<0>(it->first)];
      ended.first = t.name;
      ended.second += t.counted;
      it = m_threads.erase(it);
      continue;
    }
    if (ran > t.ran && (t.only_here || Holds(m_cpus, std::atoi(f[kProcessor].c_str())))) t.counted += ran - t.ran;
    // A process's name is what it runs now: one found as the shell or the launcher that
    // started it (a scheduling tool, an interpreter's shim) runs a program of its own since.
    if (std::get<0>(it->first) == std::get<1>(it->first)) {
      std::string now = Command(stat);
      if (!now.empty()) t.name.swap(now);
    }
    t.ran = std::max(t.ran, ran);
    ++it;
  }
}

void ForeignRealTimeLoad::Find() const {
  // What the known threads ran up to now is counted before they may be dropped.
  Look(true);
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (pid_t pid : ProcEntries("/proc")) {
    const std::string stat = ReadSmall("/proc/" + std::to_string(pid) + "/stat");
    const std::vector<std::string> f = Fields(stat);
    if (f.size() <= kFlags || (std::strtoul(f[kFlags].c_str(), nullptr, 10) & kKernelThread) != 0) continue;
    parent[pid] = static_cast<pid_t>(std::atoi(f[kPpid].c_str()));
    name[pid] = Command(stat);
  }
  // This test and every process it started, at any depth.
  const pid_t self = ::getpid();
  const auto ours = [&](pid_t pid) {
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      if (pid == self) return true;
      const auto up = parent.find(pid);
      if (up == parent.end()) return false;
      pid = up->second;
    }
    return false;
  };
  for (const auto& process : parent) {
    if (ours(process.first)) continue;
    const std::string tasks = "/proc/" + std::to_string(process.first) + "/task/";
    for (pid_t tid : ProcEntries(tasks)) {
      const std::string folder = tasks + std::to_string(tid);
      const std::vector<std::string> f = Fields(ReadSmall(folder + "/stat"));
      if (f.size() <= kPolicy) continue;
      const int policy = std::atoi(f[kPolicy].c_str());
      if (policy != SCHED_FIFO && policy != SCHED_RR) continue;
      const unsigned long long start = std::strtoull(f[kStartTime].c_str(), nullptr, 10);
      const Key key{process.first, tid, start};
      const auto known = m_threads.find(key);
      if (known != m_threads.end()) {
        // Its process may run another program now.
        if (!name[process.first].empty()) known->second.name = name[process.first];
        continue;
      }
      const std::vector<int> allowed = AllowedCpus(folder);  // of the thread
      const bool here = std::any_of(allowed.begin(), allowed.end(), [&](int cpu) { return Holds(m_cpus, cpu); });
      if (!here) continue;
      Thread t;
      t.name = name[process.first];
      t.only_here = std::all_of(allowed.begin(), allowed.end(), [&](int cpu) { return Holds(m_cpus, cpu); });
      // A thread that began since construction ran all its time in the measure's window:
      // counted from zero (where it is allowed only here; elsewhere from the first look).
      unsigned long long ran = 0;
      if (!RunTime(folder, ran)) continue;
      t.ran = start >= m_began && t.only_here ? 0 : ran;
      m_threads[key] = t;
    }
  }
}

double ForeignRealTimeLoad::Seconds() const {
  double total = 0.0;
  for (const Process& p : ByProcess()) total += p.seconds;
  return total;
}

std::vector<ForeignRealTimeLoad::Process> ForeignRealTimeLoad::ByProcess() const {
  std::map<pid_t, Process> by;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Look(true);
    for (const auto& e : m_ended) by[e.first] = {e.first, e.second.first, e.second.second * 1e-9};
    for (const auto& t : m_threads) {
      Process& p = by.emplace(std::get<0>(t.first), Process{std::get<0>(t.first), t.second.name, 0.0}).first->second;
      p.seconds += t.second.counted * 1e-9;
    }
  }
  std::vector<Process> out;
  for (const auto& p : by) {
    if (p.second.seconds > 0.0) out.push_back(p.second);
  }
  std::sort(out.begin(), out.end(), [](const Process& a, const Process& b) { return a.seconds > b.seconds; });
  return out;
}

std::string ForeignRealTimeLoad::Top(std::size_t n) const {
  std::ostringstream text;
  const std::vector<Process> all = ByProcess();
  for (std::size_t i = 0; i < all.size() && i < n; ++i) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", all[i].seconds);
    text << (i > 0 ? ", " : "") << all[i].name << " (" << all[i].pid << ") " << seconds << " s";
  }
  if (all.empty()) text << "none";
  return text.str();
}

std::vector<int> QuietCpus(std::size_t n, const std::vector<int>& avoid, std::chrono::milliseconds probe) {
  // Busy and all clock ticks of each CPU so far, from its line "cpuN user nice system idle
  // iowait irq softirq steal ...".
  const auto counts = [] {
    std::map<int, std::pair<unsigned long long, unsigned long long>> by_cpu;
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);) {
      int cpu = -1;
      unsigned long long v[8] = {};
      if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3],
                      &v[4], &v[5], &v[6], &v[7]) != 9) {
        continue;
      }
      unsigned long long all = 0;
      for (unsigned long long x : v) all += x;
      by_cpu[cpu] = {all - v[3] - v[4], all};
    }
    return by_cpu;
  };
  const auto before = counts();
  std::this_thread::sleep_for(probe);
  const auto after = counts();
  cpu_set_t usable;
  CPU_ZERO(&usable);
  ::sched_getaffinity(0, sizeof usable, &usable);
  std::vector<std::pair<double, int>> quiet;  // busy share, CPU
  for (const auto& c : after) {
    const auto was = before.find(c.first);
    if (was == before.end() || !CPU_ISSET(c.first, &usable) || Holds(avoid, c.first)) continue;
    const unsigned long long all = c.second.second - was->second.second;
    quiet.push_back({all > 0 ? double(c.second.first - was->second.first) / double(all) : 0.0, c.first});
  }
  std::sort(quiet.begin(), quiet.end());
  std::vector<int> cpus;
  for (std::size_t i = 0; i < quiet.size() && cpus.size() < n; ++i) {
    if (ClaimCpuForThisProcess(quiet[i].second)) cpus.push_back(quiet[i].second);
  }
  // Every CPU claimed by others: the quietest of theirs, shared.
  for (std::size_t i = 0; i < quiet.size() && cpus.size() < n; ++i) {
    if (!Holds(cpus, quiet[i].second)) cpus.push_back(quiet[i].second);
  }
  return cpus;
}

std::string CpuListText(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

}  // namespace test
}  // namespace varnos
