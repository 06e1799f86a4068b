#pragma once

// A ROS master (Debian's rosmaster) for one test program: started on a free loopback port
// with its logs under the working directory, and made this process's master (and that of
// the programs it starts) through the ROS environment variables. Stopped by the
// destructor.

#include <sys/types.h>

#include <string>
#include <vector>

namespace varnos {
namespace test {

class RosMaster {
 public:
  RosMaster();
  ~RosMaster();
  RosMaster(const RosMaster&) = delete;
  RosMaster& operator=(const RosMaster&) = delete;

  // Whether the master accepted a connection after its start.
  bool Ready() const { return m_ready; }
  const std::string& Uri() const { return m_uri; }

  // Points the ROS environment at this master and lets Python find the robot_types
  // classes (for rostopic).
  void SetEnvironment() const;
  // Stops the master's process until Resume (a master that does not answer), and lets it go on.
  void Pause();
  void Resume();

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_uri;
  std::string m_home;
  bool m_ready = false;
};

// Points the ROS environment of this process (and the programs it starts) at a free
// loopback port where no master runs.
void PointRosAtNoMaster();

// `rostopic info <topic>` (at most `timeout_s` seconds): the master's record of the topic
// with its publishing and subscribing nodes, or rostopic's error (an unknown topic).
std::string TopicInfo(const std::string& topic, int timeout_s = 20);

// `rostopic echo -n 1 <topic>` (at most `timeout_s` seconds): its output, empty when it
// failed or timed out.
std::string EchoOnce(const std::string& topic, int timeout_s = 20);
// The same for several topics at once (one rostopic each, side by side), in their order.
std::vector<std::string> EchoOnce(const std::vector<std::string>& topics, int timeout_s = 20);

}  // namespace test
}  // namespace varnos
