#pragma once

// A stand-in for the simulator's remote API server, for tests: it listens on a free
// loopback port, knows a given set of joint object names, records every batch of joint
// writes, and can be told to answer pings late or to refuse writes. It speaks the line
// protocol of extApi.h. Several clients may be connected at once.

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simx {

class TestServer {
 public:
  // One applied batch: the handle and value of each write, in arrival order.
  typedef std::vector<std::pair<int, float>> Batch;

  explicit TestServer(const std::vector<std::string>& joint_names);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return m_port; }
  // The handle given for `name`, -1 when it is not one of the server's objects.
  int HandleOf(const std::string& name) const;

  void SetPingDelayMs(int ms) { m_ping_delay_ms = ms; }
  void SetFailWrites(bool fail) { m_fail_writes = fail; }
  void SetFailSync(bool fail) { m_fail_sync = fail; }

  // Batches applied so far (a write outside a batch counts as a batch of its own).
  std::vector<Batch> Batches();
  std::size_t BatchCount();
  // Waits (at most timeout_ms) until at least `count` batches were applied.
  bool WaitBatches(std::size_t count, int timeout_ms);
  // Clients connected now, and connections accepted since the start.
  int OpenConnections() const { return m_open; }
  int Accepted() const { return m_accepted; }
  // Waits (at most timeout_ms) until no client is connected.
  bool WaitNoConnection(int timeout_ms);
  // Every request line received, in order (all clients).
  std::vector<std::string> Requests();

 private:
  void AcceptLoop();
  void Serve(int fd);
  std::string Answer(const std::string& request, bool& paused, Batch& pending);

  std::map<std::string, int> m_handles;
  int m_listen_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_ping_delay_ms{0};
  std::atomic<bool> m_fail_writes{false};
  std::atomic<bool> m_fail_sync{false};
  std::atomic<int> m_open{0};
  std::atomic<int> m_accepted{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Batch> m_batches;
  std::vector<std::string> m_requests;
  std::thread m_acceptor;
  std::vector<std::thread> m_clients;
};

}  // namespace simx
