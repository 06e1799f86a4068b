/*
 * Runs a rosmaster child process for a test and queries it through the rostopic program. The
 * constructor exports the ROS variables, forks, and polls the loopback port until a connection
 * succeeds; the destructor ends and reaps the child. The free functions share no object with the
 * class: they work through the process environment, so the master exported last is the one they
 * reach.
 */
#include "support/ros_master.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "support/wait.h"

namespace varnos {
namespace test {

namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Succeeds as soon as something listens on the port; no ROS request is sent.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

RosMaster::RosMaster() {
  char cwd[4096];
  m_home = std::string(::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "/tmp") + "/ros";
  ::mkdir(m_home.c_str(), 0755);
  m_port = FreeTcpPort();
  m_uri = "http://127.0.0.1:" + std::to_string(m_port);
  // Must come before the fork: the child takes ROS_HOME, ROS_LOG_DIR and PYTHONPATH from this
  // process.
  SetEnvironment();
  const std::string port = std::to_string(m_port);
  m_pid = ::fork();
  if (m_pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/rosmaster"), const_cast<char*>("--core"),
                               const_cast<char*>("-p"), const_cast<char*>(port.c_str()), nullptr};
    const std::string log = m_home + "/rosmaster.out";
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out != nullptr) ::dup2(STDOUT_FILENO, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // After a failed fork m_pid is -1, the wait is skipped and m_ready stays false.
  m_ready = m_pid > 0 && WaitFor([this] { return Accepts(m_port); }, std::chrono::seconds(20));
}

RosMaster::~RosMaster() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // A master still paused keeps SIGTERM pending and does not end; after five seconds SIGKILL ends
  // it even while stopped, and waitpid reaps it.
  if (WaitForDescendant(m_pid, std::chrono::seconds(5)) == -1) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
}

void RosMaster::Pause() {
  if (m_pid > 0) ::kill(m_pid, SIGSTOP);
}

void RosMaster::Resume() {
  if (m_pid > 0) ::kill(m_pid, SIGCONT);
}

void RosMaster::SetEnvironment() const {
  ::setenv("ROS_MASTER_URI", m_uri.c_str(), 1);
  ::setenv("ROS_IP", "127.0.0.1", 1);
  ::setenv("ROS_HOME", m_home.c_str(), 1);
  ::setenv("ROS_LOG_DIR", m_home.c_str(), 1);
  const char* old = std::getenv("PYTHONPATH");
  const std::string path = std::string(VARNOS_ROBOT_TYPES_PYTHON) + (old != nullptr ? ":" + std::string(old) : "");
  // Set only when the directory is not yet in the path, so repeated calls do not lengthen
  // PYTHONPATH.
  if (old == nullptr || std::string(old).find(VARNOS_ROBOT_TYPES_PYTHON) == std::string::npos) {
    ::setenv("PYTHONPATH", path.c_str(), 1);
  }
}

void PointRosAtNoMaster() {
  const std::string uri = "http://127.0.0.1:" + std::to_string(FreeTcpPort());
  ::setenv("ROS_MASTER_URI", uri.c_str(), 1);
  ::setenv("ROS_IP", "127.0.0.1", 1);
}

std::string TopicInfo(const std::string& topic, int timeout_s) {
  return RunProgram("/usr/bin/timeout", {std::to_string(timeout_s), "/usr/bin/rostopic", "info", topic}).output;
}

std::string EchoOnce(const std::string& topic, int timeout_s) {
  const RunResult r = RunProgram("/usr/bin/timeout", {std::to_string(timeout_s), "/usr/bin/rostopic", "echo", "-n",
                                                      "1", topic});
  // timeout exits with 124 when the time runs out, so output printed before that is dropped too.
  return r.status == 0 ? r.output : std::string();
}

}  // namespace test
}  // namespace varnos

namespace varnos {
namespace test {

std::vector<std::string> EchoOnce(const std::vector<std::string>& topics, int timeout_s) {
  std::vector<std::string> outputs(topics.size());
  std::vector<std::thread> echoes;
  for (std::size_t i = 0; i < topics.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed; i is
    // copied because the loop changes it.
    echoes.emplace_back([&, i] { outputs[i] = EchoOnce(topics[i], timeout_s); });
  }
  for (std::thread& t : echoes) t.join();
  return outputs;
}

}  // namespace test
}  // namespace varnos
