/*
 * Speaks the pendant's framed protocol over a TCP socket to this machine. Received bytes collect
 * in one buffer, from which whole frames are cut off the front, so a frame may arrive in pieces or
 * several at once. Waiting for a reply sets notifications aside in a public list, and the alarm
 * functions search that list before they read more. Connecting comes first; it drops the bytes and
 * the end flag of an earlier connection but keeps the notifications.
 */
#include "support/pendant_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace varnos {
namespace test {

namespace {
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
}  // namespace

// The length counts its own two bytes, the five words and the payload: 4 payload bytes give 16,
// sent as 0x00 0x10, while the len word holds 4 as 0x04 0x00.
std::string PendantRequest(uint16_t id, uint16_t arg, const std::string& payload, uint16_t tag) {
  const size_t length = 12 + payload.size();
  std::string out;
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length & 0xff));
  PutU16(out, tag);
  PutU16(out, 0);
  PutU16(out, id);
  PutU16(out, arg);
  PutU16(out, static_cast<uint16_t>(payload.size()));
  return out + payload;
}

bool PendantClient::Connect(int port) {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    Close();
    return false;
  }
  return true;
}

void PendantClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_eof = false;
  m_buffer.clear();
}

bool PendantClient::SendRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // a false result instead of a SIGPIPE that would end the test.
    const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PendantClient::Request(uint16_t id, uint16_t arg, const std::string& payload, uint16_t tag) {
  return SendRaw(PendantRequest(id, arg, payload, tag));
}

bool PendantClient::ReadSome(int wait_ms) {
  if (m_fd < 0 || m_eof) return false;
  pollfd p{m_fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return false;
  char buf[8192];
  const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
  if (n <= 0) {
    m_eof = true;
    return false;
  }
  m_buffer.append(buf, static_cast<size_t>(n));
  return true;
}

bool PendantClient::Take(PendantFrame& f) {
  if (m_buffer.size() < 2) return false;
  const size_t length = (static_cast<uint8_t>(m_buffer[0]) << 8) | static_cast<uint8_t>(m_buffer[1]);
  if (length < 12 || m_buffer.size() < length) return false;
  f.frame_length = length;
  f.tag = U16(m_buffer, 2);
  f.kind = U16(m_buffer, 4);
  f.id = U16(m_buffer, 6);
  f.arg = U16(m_buffer, 8);
  f.len = U16(m_buffer, 10);
  f.data = m_buffer.substr(12, length - 12);
  m_buffer.erase(0, length);
  return true;
}

bool PendantClient::Receive(PendantFrame& frame, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!Take(frame)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A read that brought bytes goes back to Take even when they do not complete a frame. At the
    // end of the stream or of the time, one last Take decides the result.
    if (left < 0 || (!ReadSome(static_cast<int>(left)) && (m_eof || left <= 0))) return Take(frame);
  }
  return true;
}

bool PendantClient::Reply(PendantFrame& frame, int wait_ms) {
  // Each notification starts the wait anew, so the whole call can last longer than wait_ms.
  while (Receive(frame, wait_ms)) {
    if (frame.kind != 1) return true;
    notifications.push_back(frame);
  }
  return false;
}

std::vector<PendantFrame> PendantClient::Drain(int wait_ms) {
  std::vector<PendantFrame> frames;
  PendantFrame f;
  while (Receive(f, wait_ms)) frames.push_back(f);
  return frames;
}

uint16_t PendantClient::Ask(uint16_t id, uint16_t arg, const std::string& payload, std::string* data, int wait_ms) {
  PendantFrame reply;
  // The tag is not compared: the first frame that is no notification counts as the reply, so
  // replies to earlier requests have to be read first.
  if (!Request(id, arg, payload) || !Reply(reply, wait_ms)) return 0;
  if (data != nullptr) *data = reply.data;
  return reply.id;
}

int PendantClient::SystemState(uint16_t which) {
  std::string data;
  int32_t value = -1;
  if (Ask(7, which, std::string(), &data) == 7 && data.size() == sizeof value) {
    std::memcpy(&value, data.data(), sizeof value);
  }
  return value;
}

std::vector<std::string> PendantClient::AlarmsUpTo(const std::string& last, int wait_ms) {
  return AlarmsUntil([&last](const std::string& code, const std::string&) { return code == last; }, wait_ms);
}

std::vector<std::string> PendantClient::AlarmsUntil(
    const std::function<bool(const std::string&, const std::string&)>& done, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<std::string> alarms;
  // The list is searched from its start in each call, so alarms from before the call count too;
  // seen only keeps one call from reading an entry twice.
  for (size_t seen = 0;;) {
    for (; seen < notifications.size(); ++seen) {
      const PendantFrame& f = notifications[seen];
      if (f.id != 8 || f.arg != 2) continue;
      // For "3$50050$prog$a$b" the code is "50050" and the argument "a$b", everything after the
      // third $. An entry with fewer than three is skipped.
      const size_t code = f.data.find('$');
      const size_t source = code == std::string::npos ? code : f.data.find('$', code + 1);
      const size_t arg = source == std::string::npos ? source : f.data.find('$', source + 1);
      if (arg == std::string::npos) continue;
      const std::string alarm = f.data.substr(code + 1, source - code - 1);
      const std::string argument = f.data.substr(arg + 1);
      alarms.push_back(alarm + " " + argument);
      if (done(alarm, argument)) return alarms;
    }
    if (std::chrono::steady_clock::now() >= deadline) return alarms;
    PendantFrame frame;
    if (Receive(frame, 200) && frame.kind == 1) notifications.push_back(frame);
  }
}

bool PendantClient::ClosedByPeer(int wait_ms) {
  // Only reading reveals the end of the stream; bytes that arrive meanwhile stay in the buffer for
  // Receive.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!m_eof && std::chrono::steady_clock::now() < deadline) ReadSome(10);
  return m_eof;
}

}  // namespace test
}  // namespace varnos
