#pragma once

// A TCP server on 127.0.0.1 for tests of the controller's clients, on plain sockets: it
// listens on a port the system picks (or a given one), accepts one connection at a time
// and sends and receives raw bytes with time limits.

#include <string>

namespace varnos {
namespace test {

class LoopbackServer {
 public:
  // port 0: any free port. Listening fails (Port() is 0) when the port is taken.
  explicit LoopbackServer(int port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return m_port; }
  // Takes the next connection (closing the current one), waiting at most `wait_ms`.
  bool Accept(int wait_ms = 5000);
  bool Connected() const { return m_client >= 0; }
  bool Send(const std::string& bytes);
  // Reads until `n` bytes are held or `wait_ms` have passed; returns and removes up to
  // `n` bytes of what is held.
  std::string Receive(std::size_t n, int wait_ms = 5000);
  // Everything that arrives within `wait_ms`.
  std::string Drain(int wait_ms);
  // True once the client has closed the connection, waiting at most `wait_ms`.
  bool ClosedByPeer(int wait_ms = 5000);
  void CloseClient();
  // Stops listening (connects are refused from then on); the current connection stays.
  void StopListening();

 private:
  bool ReadSome(int wait_ms);
  int m_listener = -1;
  int m_client = -1;
  int m_port = 0;
  bool m_eof = false;
  std::string m_held;
};

}  // namespace test
}  // namespace varnos
