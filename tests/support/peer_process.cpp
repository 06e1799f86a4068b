/*
 * Drives a child process through two pipes and reports missing tools as ready-made messages. The
 * test's thread writes commands, while a reader thread splits the output into lines, queues them
 * and signals their arrival; the waiting calls take lines off that queue. The queue, the
 * transcript and the end flag are shared by both threads under one mutex. Stopping ends the child
 * first, which lets the reader finish, and can be repeated without effect.
 */
#include "support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/process.h"
#include "support/test_paths.h"

namespace varnos {
namespace test {

std::string MissingPythonModule(const std::string& module, const std::string& package) {
  if (::access(kSystemPython, X_OK) != 0) return std::string(kSystemPython) + " is missing: run scripts/setup";
  const RunResult r = RunProgram(kSystemPython, {"-c", "import " + module});
  if (r.status == 0) return "";
  return "python module " + module + " is missing (Debian package " + package + "): run scripts/setup\n" + r.output;
}

std::string MissingProgram(const std::string& path, const std::string& package) {
  if (::access(path.c_str(), X_OK) == 0) return "";
  return path + " is missing (Debian package " + package + "): run scripts/setup";
}

std::string PeerScript(const std::string& name) { return std::string(VARNOS_TEST_SOURCE_DIR) + "/support/peers/" + name; }

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of the
  // output's write end would hold back the end of file that ReadLoop waits for. The dup2 copies in
  // the child do not carry the flag.
  if (argv.empty() || ::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return false;
  }
  m_pid = pid;
  m_stdin = in[1];
  m_stdout = out[0];
  m_eof = false;
  m_reader = std::thread(&PeerProcess::ReadLoop, this);
  return true;
}

void PeerProcess::ReadLoop() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_stdout, buffer, sizeof(buffer));
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript.append(buffer, static_cast<size_t>(n));
    partial.append(buffer, static_cast<size_t>(n));
    // A read can end inside a line: "OK 1\nOK" queues "OK 1" and keeps "OK" until its line end
    // comes.
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
      m_lines.push_back(partial.substr(0, end));
    }
    m_arrived.notify_all();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_eof = true;
  m_arrived.notify_all();
}

void PeerProcess::Send(const std::string& line) {
  if (m_stdin < 0) return;
  const std::string text = line + "\n";
  const ssize_t written = ::write(m_stdin, text.data(), text.size());
  (void)written;
}

bool PeerProcess::WaitLine(const std::string& prefix, std::string* line, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Lines that do not match are dropped for good: a wait for "B" over "A1", "B2" returns "B2",
    // and a later wait for "A" no longer finds "A1".
    while (!m_lines.empty()) {
      std::string next = std::move(m_lines.front());
      m_lines.pop_front();
      if (next.compare(0, prefix.size(), prefix) == 0) {
        if (line != nullptr) *line = next;
        return true;
      }
    }
    // Checked only with the queue empty, so the last lines of a process that has ended are still
    // found.
    if (m_eof) return false;
    if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout && m_lines.empty()) return false;
  }
}

std::string PeerProcess::Ask(const std::string& command, const std::string& prefix,
                             std::chrono::milliseconds limit) {
  Send(command);
  std::string line;
  if (!WaitLine(prefix, &line, limit)) return "<no answer>";
  return line.substr(prefix.size());
}

void PeerProcess::Stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitForRegardless([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(5))) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
  }
  if (m_stdin >= 0) ::close(m_stdin);
  m_stdin = -1;
  // The reader returns once the write ends are closed, so the child is ended before this; m_stdout
  // is closed only afterwards because the reader still uses it.
  if (m_reader.joinable()) m_reader.join();
  if (m_stdout >= 0) ::close(m_stdout);
  m_stdout = -1;
}

std::string PeerProcess::Output() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transcript;
}

bool PtyPair::Start(const std::string& dir) {
  if (!MissingProgram(kSocat, "socat").empty()) return false;
  m_first = dir + "/pty_a";
  m_second = dir + "/pty_b";
  if (!m_socat.Start({kSocat, "pty,raw,echo=0,link=" + m_first, "pty,raw,echo=0,link=" + m_second})) return false;
  struct stat info;
  // socat makes the links some time after it has started, so both must exist before a test opens
  // them.
  return WaitFor([&] { return ::stat(m_first.c_str(), &info) == 0 && ::stat(m_second.c_str(), &info) == 0; },
                 std::chrono::seconds(10));
}

}  // namespace test
}  // namespace varnos
