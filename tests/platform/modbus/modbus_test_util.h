#pragma once

// Loopback helpers for the Modbus layer tests: a slave of the layer polled from its own
// thread over tables the test can inspect, raw TCP peers, and free ports.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <mbm.h>
#include <mbport.h>
#include <mbs.h>

#include "support/tcp_text_peer.h"

namespace modbus_test {

const char kLoopback[] = "127.0.0.1";
const uint8_t kUnit = 17;
// Upper bound on the slave poll loop (each poll waits at most 50 ms): the loop ends by
// itself even when a test forgets to stop it.
const int kMaxPolls = 600;
const int kReceiveTimeoutMs = 2000;  // raw peers give up waiting after this

// A local port nobody listens on right now and no other test process was given.
inline uint16_t FreePort() { return static_cast<uint16_t>(varnos::test::FreeTcpPort()); }

// The slave tables behind the callbacks: 16 coils, 16 discrete inputs (Modbus
// addresses 256..271), 8 holding and 8 input registers. Callbacks have no context
// argument, so the tables are process-wide.
struct Tables {
  static const int kPoints = 16;
  static const int kRegisters = 8;
  static const USHORT kDiscreteBase = 256;
  std::mutex mutex;
  bool coils[kPoints];
  bool discretes[kPoints];
  uint16_t holding[kRegisters];
  uint16_t input[kRegisters];
  int calls;  // callback invocations
  bool throw_from_holding;

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(coils, 0, sizeof(coils));
    std::memset(discretes, 0, sizeof(discretes));
    std::memset(holding, 0, sizeof(holding));
    std::memset(input, 0, sizeof(input));
    calls = 0;
    throw_from_holding = false;
  }
  static Tables& Get() {
    static Tables tables;
    return tables;
  }
};

inline bool OutOfRange(unsigned address, unsigned count, unsigned size) {
  return count == 0 || address + count > size;
}

inline void Pack(const bool* points, unsigned count, UBYTE* buffer) {
  for (unsigned k = 0; k < count; ++k)
    if (points[k]) buffer[k / 8] = UBYTE(buffer[k / 8] | (1u << (k % 8)));
}

inline eMBException CoilCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode) {
  Tables& t = Tables::Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.calls;
  if (OutOfRange(address, count, Tables::kPoints)) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  if (mode == MBS_REGISTER_READ) {
    Pack(t.coils + address, count, buffer);
  } else {
    for (unsigned k = 0; k < count; ++k) t.coils[address + k] = (buffer[k / 8] >> (k % 8)) & 1u;
  }
  return MB_PDU_EX_NONE;
}

inline eMBException DiscreteCB(UBYTE* buffer, USHORT address, USHORT count) {
  Tables& t = Tables::Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.calls;
  if (address < Tables::kDiscreteBase || OutOfRange(address - Tables::kDiscreteBase, count, Tables::kPoints))
    return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  Pack(t.discretes + (address - Tables::kDiscreteBase), count, buffer);
  return MB_PDU_EX_NONE;
}

inline void PutRegisters(const uint16_t* regs, unsigned count, UBYTE* buffer) {
  for (unsigned k = 0; k < count; ++k) {
    buffer[2 * k] = UBYTE(regs[k] >> 8);
    buffer[2 * k + 1] = UBYTE(regs[k]);
  }
}

inline eMBException HoldingCB(UBYTE* buffer, USHORT address, USHORT count, eMBSRegisterMode mode) {
  Tables& t = Tables::Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.calls;
  if (t.throw_from_holding) throw std::runtime_error("table not available");
  if (OutOfRange(address, count, Tables::kRegisters)) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  if (mode == MBS_REGISTER_READ) {
    PutRegisters(t.holding + address, count, buffer);
  } else {
    for (unsigned k = 0; k < count; ++k) t.holding[address + k] = uint16_t(buffer[2 * k] * 256 + buffer[2 * k + 1]);
  }
  return MB_PDU_EX_NONE;
}

inline eMBException InputCB(UBYTE* buffer, USHORT address, USHORT count) {
  Tables& t = Tables::Get();
  std::lock_guard<std::mutex> lock(t.mutex);
  ++t.calls;
  if (OutOfRange(address, count, Tables::kRegisters)) return MB_PDU_EX_ILLEGAL_DATA_ADDRESS;
  PutRegisters(t.input + address, count, buffer);
  return MB_PDU_EX_NONE;
}

// A slave of the layer on 127.0.0.1 with the four table callbacks, polled from its own
// thread until Stop (or kMaxPolls polls).
class PolledSlave {
 public:
  // Listens on `port` (0: a free port).
  explicit PolledSlave(uint16_t port = 0) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      m_port = port != 0 ? port : FreePort();
      if (eMBSTCPInit(&m_handle, kLoopback, m_port, kUnit) == MB_ENOERR) break;
      m_handle = nullptr;
      if (port != 0) break;
    }
    if (m_handle == nullptr) throw std::runtime_error("slave could not listen");
    eMBSRegisterCoilCB(m_handle, CoilCB);
    eMBSRegisterDiscreteCB(m_handle, DiscreteCB);
    eMBSRegisterHoldingCB(m_handle, HoldingCB);
    eMBSRegisterInputCB(m_handle, InputCB);
    m_thread = std::thread([this] {
      for (int i = 0; i < kMaxPolls && !m_stop.load(); ++i) m_last_result.store(eMBSPoll(m_handle));
    });
  }
  ~PolledSlave() { Close(); }

  // Stops polling and closes the slave (its connections end).
  void Close() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    if (m_handle != nullptr) eMBSClose(m_handle);
    m_handle = nullptr;
  }
  uint16_t Port() const { return m_port; }
  xMBSHandle Handle() const { return m_handle; }
  eMBErrorCode LastPollResult() const { return m_last_result.load(); }

 private:
  xMBSHandle m_handle = nullptr;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<eMBErrorCode> m_last_result{MB_ENOERR};
  std::thread m_thread;
};

// A plain TCP client that sends raw bytes and reads raw answers.
class RawPeer {
 public:
  explicit RawPeer(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, kLoopback, &addr.sin_addr);
    timeval tv{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
      throw std::runtime_error("raw peer could not connect");
  }
  ~RawPeer() { ::close(m_fd); }

  void Send(const std::vector<uint8_t>& bytes) {
    ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // One answer frame (header and PDU); empty on time-out or end of connection.
  std::vector<uint8_t> Receive() {
    std::vector<uint8_t> frame(7);
    if (!ReadExactly(frame.data(), 7)) return {};
    const size_t length = size_t(frame[4] << 8 | frame[5]);
    if (length < 1) return {};
    frame.resize(6 + length);
    if (!ReadExactly(frame.data() + 7, length - 1)) return {};
    return frame;
  }
  // True when the slave closed the connection (before the receive time-out).
  bool ClosedByPeer() {
    uint8_t byte;
    const ssize_t rc = ::recv(m_fd, &byte, 1, 0);
    return rc == 0 || (rc < 0 && errno == ECONNRESET);
  }

 private:
  bool ReadExactly(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      const ssize_t rc = ::recv(m_fd, out + got, n - got, 0);
      if (rc <= 0) return false;
      got += size_t(rc);
    }
    return true;
  }
  int m_fd = -1;
};

// A Modbus TCP frame: transaction id, protocol 0, length, unit, then the PDU.
inline std::vector<uint8_t> Frame(uint16_t transaction, uint8_t unit, const std::vector<uint8_t>& pdu) {
  std::vector<uint8_t> frame = {uint8_t(transaction >> 8), uint8_t(transaction), 0, 0,
                                uint8_t((pdu.size() + 1) >> 8), uint8_t(pdu.size() + 1), unit};
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

// A listening socket that accepts connections (the kernel does) but never answers.
class SilentServer {
 public:
  SilentServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_fd, 4) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("silent server could not listen");
    m_port = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(m_fd); }
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

}  // namespace modbus_test
