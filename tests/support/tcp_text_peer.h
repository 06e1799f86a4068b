#pragma once

// A TCP peer for the user-socket tests, written from the wire form (messages are bytes
// ended by a suffix; nothing else on the wire), on plain POSIX sockets.

#include <string>

namespace varnos {
namespace test {

class TcpTextPeer {
 public:
  explicit TcpTextPeer(const std::string& suffix = "\r") : m_suffix(suffix) {}
  ~TcpTextPeer() { Close(); }
  TcpTextPeer(const TcpTextPeer&) = delete;
  TcpTextPeer& operator=(const TcpTextPeer&) = delete;

  // `receive_buffer` > 0: the kernel's receive buffer [bytes] (a peer that is slow to
  // take data fills the sender's queues sooner).
  bool Connect(int port, const std::string& ip = "127.0.0.1", int receive_buffer = 0);
  void Adopt(int fd);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // `msg` followed by the suffix.
  bool Send(const std::string& msg) { return SendRaw(msg + m_suffix); }
  bool SendRaw(const std::string& bytes);
  // The next message without its suffix, waiting at most `wait_ms`.
  bool Receive(std::string& msg, int wait_ms = 10000);
  // Every byte that arrives within `wait_ms` (the buffered ones first).
  std::string Drain(int wait_ms);
  // Reads at most `bytes` bytes, waiting at most `wait_ms` for each read; the count read.
  size_t Swallow(size_t bytes, int wait_ms);
  // True once the other side has closed the connection (end of file or reset).
  bool ClosedByPeer(int wait_ms);
  int LocalPort() const;

 private:
  // Reads what is there within `wait_ms` into the buffer; false at end of file or error.
  bool ReadSome(int wait_ms);

  std::string m_suffix;
  int m_fd = -1;
  bool m_closed = false;
  std::string m_buffer;
};

// A listening socket on 127.0.0.1 and a port the system picks. Made with `listen`
// false it only holds the port (connections are refused) until Listen(). Accepted
// connections get `receive_buffer` bytes of kernel receive buffer when it is above 0.
class TcpListener {
 public:
  explicit TcpListener(bool listen = true, int receive_buffer = 0);
  bool Listen();
  ~TcpListener() { Close(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int Port() const { return m_port; }
  bool Accept(TcpTextPeer& peer, int wait_ms = 10000);
  void Close();

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A TCP port that nothing listens on right now, outside the range of the system's own
// picks and handed to no other test process (see the source).
int FreeTcpPort();

}  // namespace test
}  // namespace varnos
