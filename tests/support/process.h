#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/wait.h"

namespace varnos {
namespace test {

// Result of running a program to its end (and the end of everything that kept its
// output pipe open, such as a process it detached).
struct RunResult {
  int status = -1;  // exit status of the program itself, -1 when it did not exit
  std::string output;  // standard output and standard error together
};

// Runs `program args...` in the current working directory and environment. With an
// output file the program's output goes there and is not collected; otherwise it is
// read until every holder of the pipe has closed it (at most a few seconds).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& output_file = std::string());

// Makes this process the reaper of orphaned descendants (daemons started by tests).
void BecomeSubreaper();

// Runs `/usr/bin/setsid -f program args...` with this process no reaper for the while: the
// program runs on detached, its parent init, as a program that another one started (one
// that the load measures do not count as this test's). Whether setsid started it.
bool RunDetached(const std::string& program, const std::vector<std::string>& args);

// The numbered entries of a /proc folder: processes in "/proc", threads in "/proc/<pid>/task".
std::vector<pid_t> ProcEntries(const std::string& folder);

// The fields of a /proc stat file after the command's closing parenthesis (the state, field 3,
// first); empty when the file cannot be read (its process or thread has ended).
std::vector<std::string> StatFields(const std::string& path);

// Children of `pid` (from /proc); `zombies`: those that ended and wait to be reaped too.
std::vector<pid_t> ChildrenOf(pid_t pid, bool zombies = false);

// The parent of `pid`, 0 when there is no such process.
pid_t ParentOf(pid_t pid);

// The command name of `pid` (its first 15 characters, also while it is a zombie); empty when
// there is no such process.
std::string CommandName(pid_t pid);

// The CPUs a process or thread may run on, from its folder in /proc ("/proc/<pid>" or
// "/proc/<pid>/task/<tid>"); empty when it has ended.
std::vector<int> AllowedCpus(const std::string& proc_folder);

// Whether a process exists and is not a zombie.
bool IsAlive(pid_t pid);

// Pid of the process holding a write lock over the whole file at `lock_path` (the
// controller's lock file), 0 when none does or the file cannot be opened.
pid_t LockHolderOf(const std::string& lock_path);

// Exit status of a reaped descendant, waiting up to `limit`; -1 when none ended.
int WaitForDescendant(pid_t pid, std::chrono::milliseconds limit);

}  // namespace test
}  // namespace varnos
