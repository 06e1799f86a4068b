#pragma once

// Peers written by others (pymodbus, pyserial, socat) run as child processes that a test
// drives line by line: commands on their standard input, answers read from their
// standard output (standard error joins it). Tools a test needs are looked up first; a
// missing one fails the test with a message that names the package to install.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnos {
namespace test {

// The Debian interpreter: the first "python3" on PATH may be another one without the
// packages that setup installs.
constexpr const char* kSystemPython = "/usr/bin/python3";
constexpr const char* kSocat = "/usr/bin/socat";

// Empty when the tool is there; otherwise what is missing and which package brings it.
std::string MissingPythonModule(const std::string& module, const std::string& package);
std::string MissingProgram(const std::string& path, const std::string& package);

// The path of a peer script of tests/support/peers.
std::string PeerScript(const std::string& name);

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] (a path) with the arguments; false when it cannot be started.
  bool Start(const std::vector<std::string>& argv);
  // Writes `line` and a line end to its standard input.
  void Send(const std::string& line);
  // The next output line that starts with `prefix` (earlier lines are passed over),
  // waiting up to `limit`; false when none came (the process may have ended).
  bool WaitLine(const std::string& prefix, std::string* line,
                std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends `command` and waits up to `limit` for the answer starting with `prefix`; its
  // rest, or "<no answer>".
  std::string Ask(const std::string& command, const std::string& prefix,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Ends it (SIGTERM, then SIGKILL after a grace time) and collects it.
  void Stop();
  bool Running() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // Everything it printed so far (for failure messages).
  std::string Output();

 private:
  void ReadLoop();

  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::deque<std::string> m_lines;  // not yet taken by WaitLine
  std::string m_transcript;
  bool m_eof = false;
};

// Two connected pseudo terminals made by socat: what is written to one is read from the
// other. The link paths live in `dir`.
class PtyPair {
 public:
  ~PtyPair() { Stop(); }
  // False when socat is missing or the links did not appear in time.
  bool Start(const std::string& dir);
  void Stop() { m_socat.Stop(); }
  const std::string& First() const { return m_first; }
  const std::string& Second() const { return m_second; }

 private:
  PeerProcess m_socat;
  std::string m_first, m_second;
};

}  // namespace test
}  // namespace varnos
