#pragma once

// Program execution of the motion task on a periodic activity of its own ("PET", 4 ms, on
// the process's grid as the component's own) whose cycles the test seam VARNOS_TEST_LATE_CYCLES makes late as
// the test says, as a thread that gets its CPU late runs them; with each line the program
// ran, the activity's step that ran it and when.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rtt/Activity.hpp>

#include "network/socket_manager.h"
#include "support/program_rig.h"
#include "support/socket_world.h"
#include "support/tcp_text_peer.h"

namespace varnos {
namespace test {

class LateProgramTest : public ::testing::Test {
 protected:
  static constexpr double kPeriod = 0.004;  // [s] the activity's, as the interpreter's

  // `seam`: the seam's entry for "PET" ("PET:<share>:<min_ms>:<max_ms>").
  explicit LateProgramTest(std::string seam) : m_seam(std::move(seam)) {}
  void SetUp() override;
  void TearDown() override;

  // Runs the loaded program until `lines` lines have run (false when they did not within
  // `seconds`), then stops it.
  bool Run(std::size_t lines, double seconds = 30.0);
  struct Ran {
    int line;
    unsigned long long step;  // the activity's step count
    long long ns;             // the monotonic clock
    long long grid_ns;        // the process's grid clock, as its steps are due on it
    long long due_ns;         // when the line's step was due [ns on the grid]
  };
  // The first run of `line`.
  const Ran& RunOf(int line);
  long long StepOf(int line) { return static_cast<long long>(RunOf(line).step); }

  std::unique_ptr<ProgramRig> rig;
  RTT::Activity* activity = nullptr;  // owned by the component
  std::mutex mutex;
  std::vector<Ran> ran;

 private:
  std::string m_seam;
};

// A peer that takes a program's connection and never sends (a read from it waits out its
// time-out), with the language's sockets (a socket manager over fake peers) handed to the
// interpreters while it lives.
class SilentSocketPeer {
 public:
  SilentSocketPeer();
  ~SilentSocketPeer();
  int Port() const { return m_listener.Port(); }

 private:
  TcpListener m_listener;
  CallLog m_log;
  SocketPeers m_peers{m_log};
  FakeSocketEnvironment m_environment;
  std::unique_ptr<SocketManager> m_sockets;
};

}  // namespace test
}  // namespace varnos
