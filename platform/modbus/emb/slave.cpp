// Modbus TCP slave: libmodbus sets up the listening socket; connections, framing by
// the MBAP header and the answers are handled here, so that a request of a function
// libmodbus does not know, or a partial frame, neither desynchronises the stream nor
// blocks the poll.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <modbus.h>

#include "emb/instance.h"
#include "emb/request.h"
#include "mbs.h"

namespace emb {
namespace {

const int kMaxClients = 8;     // beyond this the least recently active connection is dropped
const int kPollWaitMs = 50;    // how long one eMBSPoll waits for something to arrive
const int kReadsPerPoll = 8;   // a peer that keeps sending cannot hold the poll for ever
const size_t kHeader = 7;      // MBAP: transaction, protocol, length, unit
const size_t kMinLength = 2;   // length field: unit + function code at least
const size_t kMaxLength = 1 + kMaxPdu;
const size_t kMaxFrame = 6 + kMaxLength;  // 260 bytes
const uint8_t kAnyUnit = 0xFF;
const uint8_t kBroadcastUnit = 0x00;

using Clock = std::chrono::steady_clock;

struct Client {
  int fd = -1;
  uint8_t buffer[2 * kMaxFrame];  // after serving, less than one frame stays
  size_t used = 0;
  Clock::time_point last_active;
};

class Slave : public Instance {
 public:
  ~Slave() override { Shutdown(); }

  void Shutdown() override {
    for (Client& client : m_clients) ::close(client.fd);
    m_clients.clear();
    if (m_listen_fd >= 0) ::close(m_listen_fd);
    m_listen_fd = -1;
    if (m_ctx != nullptr) modbus_free(m_ctx);
    m_ctx = nullptr;
  }

  eMBErrorCode Poll();

  modbus_t* m_ctx = nullptr;
  int m_listen_fd = -1;
  uint8_t m_unit = 0;
  SlaveTables m_tables;
  std::vector<Client> m_clients;

 private:
  void Accept();
  // Reads what arrived and serves complete requests; false when the connection ends.
  bool Serve(Client& client);
  // Answers one frame; false when the answer could not be sent.
  bool Answer(Client& client, const uint8_t* frame, size_t frame_length);
};

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void Slave::Accept() {
  for (;;) {
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing pending (or an aborted connection): the listener stays
    if (m_clients.size() >= size_t(kMaxClients)) {
      auto oldest = m_clients.begin();
      for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        if (it->last_active < oldest->last_active) oldest = it;
      ::close(oldest->fd);
      m_clients.erase(oldest);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    m_clients.emplace_back();
    m_clients.back().fd = fd;
    m_clients.back().last_active = Clock::now();
  }
}

bool Slave::Answer(Client& client, const uint8_t* frame, size_t frame_length) {
  const uint16_t protocol = uint16_t((frame[2] << 8) | frame[3]);
  const uint8_t unit = frame[6];
  if (protocol != 0) return true;  // not Modbus: ignored
  if (unit != m_unit && unit != kAnyUnit && unit != kBroadcastUnit) return true;  // another device's
  uint8_t answer[kMaxFrame];
  const size_t pdu = ServeRequest(frame + kHeader, frame_length - kHeader, m_tables, answer + kHeader);
  if (pdu == 0) return true;
  std::memcpy(answer, frame, 4);  // transaction and protocol identifiers
  answer[4] = uint8_t((pdu + 1) >> 8);
  answer[5] = uint8_t(pdu + 1);
  answer[6] = unit;
  const size_t total = kHeader + pdu;
  // The answer is small; if the peer has stopped reading so long that it does not fit
  // the socket buffer, the connection is given up rather than the poll blocked.
  const ssize_t sent = ::send(client.fd, answer, total, MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == ssize_t(total);
}

bool Slave::Serve(Client& client) {
  for (int round = 0; round < kReadsPerPoll; ++round) {
    const ssize_t got = ::recv(client.fd, client.buffer + client.used, sizeof(client.buffer) - client.used, 0);
    if (got == 0) return false;  // closed by the peer
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    client.used += size_t(got);
    client.last_active = Clock::now();
    size_t start = 0;
    while (client.used - start >= kHeader) {
      const uint8_t* frame = client.buffer + start;
      const size_t length = size_t((frame[4] << 8) | frame[5]);
      if (length < kMinLength || length > kMaxLength) return false;  // framing lost
      const size_t frame_length = 6 + length;
      if (client.used - start < frame_length) break;
      if (!Answer(client, frame, frame_length)) return false;
      start += frame_length;
    }
    std::memmove(client.buffer, client.buffer + start, client.used - start);
    client.used -= start;
  }
  return true;
}

eMBErrorCode Slave::Poll() {
  if (m_listen_fd < 0) return MB_EILLSTATE;
  std::vector<pollfd> fds;
  fds.reserve(1 + m_clients.size());
  fds.push_back({m_listen_fd, POLLIN, 0});
  for (const Client& client : m_clients) fds.push_back({client.fd, POLLIN, 0});
  const int ready = ::poll(fds.data(), fds.size(), kPollWaitMs);
  if (ready < 0) return errno == EINTR ? MB_ENOERR : MB_EIO;
  if (ready == 0) return MB_ENOERR;

  // Connections first, by their index in fds; new ones are served from the next poll.
  std::vector<int> ended;
  for (size_t i = 0; i < m_clients.size(); ++i) {
    if (fds[i + 1].revents == 0) continue;
    if (!Serve(m_clients[i])) ended.push_back(m_clients[i].fd);
  }
  for (int fd : ended) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
      if (it->fd != fd) continue;
      ::close(fd);
      m_clients.erase(it);
      break;
    }
  }
  if (fds[0].revents & POLLIN) Accept();
  return MB_ENOERR;
}

bool ValidBindAddress(const char* address) {
  in_addr parsed;
  return address == nullptr || address[0] == '\0' || ::inet_pton(AF_INET, address, &parsed) == 1;
}

}  // namespace
}  // namespace emb

using emb::Slave;

extern "C" {

eMBErrorCode eMBSTCPInit(xMBSHandle* pxHdl, const CHAR* pcBindAddress, USHORT usTCPPort, UCHAR ucSlaveAddress) {
  if (pxHdl == nullptr) return MB_EINVAL;
  *pxHdl = nullptr;
  if (usTCPPort == 0 || !emb::ValidBindAddress(pcBindAddress)) return MB_EINVAL;
  const bool any = pcBindAddress == nullptr || pcBindAddress[0] == '\0';
  auto slave = std::make_shared<Slave>();
  slave->m_ctx = modbus_new_tcp(any ? nullptr : pcBindAddress, usTCPPort);
  if (slave->m_ctx == nullptr) return MB_ENORES;
  slave->m_listen_fd = modbus_tcp_listen(slave->m_ctx, emb::kMaxClients);
  if (slave->m_listen_fd < 0) return MB_EPORTERR;  // the destructor frees the context
  emb::SetNonBlocking(slave->m_listen_fd);
  slave->m_unit = ucSlaveAddress;
  *pxHdl = emb::Register(slave);
  return MB_ENOERR;
}

#define EMB_SLAVE_SETTER(name, field, type)                  \
  eMBErrorCode name(xMBSHandle xHdl, type peCallback) {      \
    std::shared_ptr<Slave> slave = emb::FindAs<Slave>(xHdl); \
    if (!slave) return MB_EINVAL;                            \
    std::lock_guard<std::mutex> lock(slave->m_mutex);        \
    slave->m_tables.field = peCallback;                      \
    return MB_ENOERR;                                        \
  }

EMB_SLAVE_SETTER(eMBSRegisterInputCB, input, peMBSRegisterInputCB)
EMB_SLAVE_SETTER(eMBSRegisterHoldingCB, holding, peMBSRegisterHoldingCB)
EMB_SLAVE_SETTER(eMBSRegisterCoilCB, coil, peMBSCoilCB)
EMB_SLAVE_SETTER(eMBSRegisterDiscreteCB, discrete, peMBSDiscreteInputCB)
#undef EMB_SLAVE_SETTER

eMBErrorCode eMBSPoll(xMBSHandle xHdl) {
  std::shared_ptr<Slave> slave = emb::FindAs<Slave>(xHdl);
  if (!slave) return MB_EINVAL;
  std::lock_guard<std::mutex> lock(slave->m_mutex);
  return slave->Poll();
}

eMBErrorCode eMBSClose(xMBSHandle xHdl) {
  if (!emb::FindAs<Slave>(xHdl)) return MB_EINVAL;
  return emb::Unregister(xHdl) ? MB_ENOERR : MB_EINVAL;
}

}  // extern "C"
