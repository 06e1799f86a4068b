#pragma once

// A TCP listener on the loopback interface that takes no connection: its backlog is
// filled by connections of its own that it never accepts, so the kernel drops the SYN of
// any further connect, which then waits until the connecting side gives up (its
// time-out). A peer that is there but never lets a link come up.

#include <vector>

namespace varnos {
namespace test {

class SilentListener {
 public:
  SilentListener() = default;
  ~SilentListener() { Close(); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // Listens on a free port of 127.0.0.1 and fills the backlog; false when a connect to it
  // would not wait.
  bool Open();
  void Close();
  int Port() const { return m_port; }

 private:
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_fillers;
};

}  // namespace test
}  // namespace varnos
