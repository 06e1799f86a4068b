/*
 * Starts programs and looks up processes, threads, CPUs and lock holders through /proc and fcntl.
 * Starting goes through one fork-and-exec function, which the detached start uses too; the lookups
 * of parents, children and liveness share one reader of the stat file. What /proc gives is a
 * snapshot: a process may end between two reads and is then reported as absent or left out.
 * Waiting for a descendant that is not a direct child works only after this process has become a
 * subreaper.
 */
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace varnos {
namespace test {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& output_file) {
  RunResult result;
  int out[2];
  if (::pipe(out) != 0) return result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (!output_file.empty()) {
      ::close(out[1]);
      out[1] = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  // The status stays -1 when a signal ended the program, and is 127 when execv failed, as the
  // child then exits with that code.
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (!output_file.empty()) {
    ::close(out[0]);
    return result;
  }
  // A detached process may still write: read until every holder of the pipe is gone,
  // but do not wait for a daemon that keeps it open for good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[4096];
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      // Zero means that every write end is closed; a pipe that is only empty gives -1 and is tried
      // again after 10 ms.
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ::close(out[0]);
  return result;
}

void BecomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool RunDetached(const std::string& program, const std::vector<std::string>& args) {
  int reaper = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &reaper);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  // With -f setsid always forks, so the program loses its parent at once; with the reaper flag off
  // it is not handed to this process. Its output goes to /dev/null, as RunProgram would otherwise
  // wait for it to close the pipe.
  std::vector<std::string> all = {"-f", program};
  all.insert(all.end(), args.begin(), args.end());
  // setsid's own process ends once it forked: its child is an orphan by then.
  const bool started = RunProgram("/usr/bin/setsid", all, "/dev/null").status == 0;
  if (reaper != 0) BecomeSubreaper();
  return started;
}

std::vector<pid_t> ProcEntries(const std::string& folder) {
  std::vector<pid_t> ids;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    // Only names that are a number to their end count: "42" is kept, while "self" gives 0 and is
    // left out.
    if (id > 0 && *end == '\0') ids.push_back(static_cast<pid_t>(id));
  }
  ::closedir(dir);
  return ids;
}

std::vector<std::string> StatFields(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};  // the process ended while its file was read ("No such process")
  }
  std::vector<std::string> fields;
  // The command may itself hold spaces and parentheses, so the last one is searched: "42 (a) b) S
  // 1" gives "S" and "1".
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

namespace {

// Parent pid and state letter from /proc/<pid>/stat.
bool ReadStat(pid_t pid, pid_t* ppid, char* state) {
  const std::vector<std::string> fields = StatFields("/proc/" + std::to_string(pid) + "/stat");
  if (fields.size() < 2 || fields[0].empty()) return false;
  *state = fields[0][0];
  *ppid = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
  return true;
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t pid, bool zombies) {
  std::vector<pid_t> children;
  for (pid_t candidate : ProcEntries("/proc")) {
    pid_t ppid = 0;
    char state = 0;
    if (ReadStat(candidate, &ppid, &state) && ppid == pid && (zombies || state != 'Z')) children.push_back(candidate);
  }
  return children;
}

pid_t ParentOf(pid_t pid) {
  pid_t ppid = 0;
  char state = 0;
  return ReadStat(pid, &ppid, &state) ? ppid : 0;
}

std::string CommandName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

std::vector<int> AllowedCpus(const std::string& proc_folder) {
  std::ifstream in(proc_folder + "/status");
  std::vector<int> cpus;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Cpus_allowed_list:", 0) != 0) continue;
    std::istringstream list(line.substr(line.find(':') + 1));
    for (std::string range; std::getline(list, range, ',');) {
      int first = 0, last = 0;
      const int got = std::sscanf(range.c_str(), "%d-%d", &first, &last);
      // "0-2,5" gives 0, 1, 2 and 5: a single number sets only first, which then serves as the end
      // as well.
      for (int cpu = first; got >= 1 && cpu <= (got == 1 ? first : last); ++cpu) cpus.push_back(cpu);
    }
  }
  return cpus;
}

bool IsAlive(pid_t pid) {
  pid_t ppid = 0;
  char state = 0;
  return ReadStat(pid, &ppid, &state) && state != 'Z' && state != 'X';
}

pid_t LockHolderOf(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct flock query;
  std::memset(&query, 0, sizeof(query));
  // The query takes no lock; l_len left at 0 covers the file to its end. A conflicting lock
  // replaces the type and fills in the pid, otherwise the type becomes F_UNLCK. Locks of this
  // process itself are not reported, and closing the descriptor drops them, so the caller must not
  // hold one on this file.
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_GETLK, &query);
  ::close(fd);
  return rc == 0 && query.l_type != F_UNLCK ? query.l_pid : 0;
}

int WaitForDescendant(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A signal maps to 128 plus its number, as in a shell: SIGKILL (9) gives 137.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

}  // namespace test
}  // namespace varnos
