/*
 * Builds simple_message frames as byte strings and exchanges them with a server on the loopback
 * interface. The Put functions append single values, the payload builders string those together,
 * and WireFrame adds the header before Send writes the bytes out. Incoming bytes collect in one
 * buffer, from which TakeFrame cuts whole frames, so frames may arrive split or several at a time.
 * Receive alternates between the two, and Drain and ReceiveType are loops over it.
 */
#include "support/wire_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace varnos {
namespace test {

void PutI32(std::string& out, int32_t v) {
  // Lowest byte first: 258 gives 02 01 00 00. The shift works on the unsigned value, so -1 gives
  // four FF bytes.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

void PutF64(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text, std::size_t width) {
  // Cut to width - 1 so that the field ends in at least one NUL: a width of 80 keeps at most 79
  // bytes of text.
  std::string field = text.substr(0, width - 1);
  field.resize(width, '\0');
  out += field;
}

int32_t I32At(const std::string& bytes, std::size_t offset) {
  uint32_t v = 0;
  // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bytes. at() throws std::out_of_range when the bytes end too early.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
  return static_cast<int32_t>(v);
}

double F64At(const std::string& bytes, std::size_t offset) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(bytes.at(offset + i))) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

namespace {

// The ten values of a joint data record.
void PutJoints(std::string& out, const std::vector<double>& joints) {
  // Ten values whatever is given, 80 bytes: six joints are followed by four zeros, and an eleventh
  // is dropped.
  for (std::size_t i = 0; i < 10; ++i) PutF64(out, i < joints.size() ? joints[i] : 0.0);
}

// The Cartesian point of a point-to-point request: position, quaternion, four
// configuration integers, speed ratio, tool and work object names (80 bytes each).
std::string CartesianPt(const std::vector<double>& position, const std::vector<double>& quaternion, double ratio,
                        const std::string& tool, const std::string& wobj) {
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) PutF64(out, i < position.size() ? position[i] : 0.0);
  for (std::size_t i = 0; i < 4; ++i) PutF64(out, i < quaternion.size() ? quaternion[i] : 0.0);
  for (int i = 0; i < 4; ++i) PutI32(out, 0);
  PutF64(out, ratio);
  PutText(out, tool, 80);
  PutText(out, wobj, 80);
  return out;
}

}  // namespace

std::string WireFrame(int32_t type, int32_t comm, int32_t reply, const std::string& payload) {
  std::string out;
  // The length counts the three header integers and the payload but not itself: a payload of 20
  // bytes gives 32 in a frame of 36.
  PutI32(out, static_cast<int32_t>(12 + payload.size()));
  PutI32(out, type);
  PutI32(out, comm);
  PutI32(out, reply);
  return out + payload;
}

std::string TrajPtPayload(int32_t seq, const std::vector<double>& joints, double velocity, double duration) {
  std::string out;
  PutI32(out, seq);
  PutJoints(out, joints);
  PutF64(out, velocity);
  PutF64(out, duration);
  return out;
}

std::string TrajPayload(const std::vector<std::string>& points, int32_t count) {
  std::string out;
  for (const std::string& p : points) out += p;
  // The count is the caller's and is not checked against the number of points.
  PutI32(out, count);
  return out;
}

std::string TrajPtFullPayload(int32_t seq, double time, const std::vector<double>& positions,
                              const std::vector<double>& velocities, const std::vector<double>& accelerations) {
  std::string out;
  PutI32(out, 0);  // robot id
  PutI32(out, seq);
  PutI32(out, 0xF);  // time, positions, velocities and accelerations valid
  PutF64(out, time);
  PutJoints(out, positions);
  PutJoints(out, velocities);
  PutJoints(out, accelerations);
  return out;
}

std::string JointPtpPayload(int32_t kind, const std::vector<double>& joints, double ratio) {
  std::string out;
  PutI32(out, kind);
  out += TrajPtPayload(0, joints, ratio, 0.0);
  // The Cartesian part is sent for a joint target too, so both kinds are 4 + 100 + 240 = 344 bytes
  // long. {1.0} is filled up to the quaternion 1, 0, 0, 0.
  return out + CartesianPt({}, {1.0}, 0.5, "", "");
}

std::string CartesianPtpPayload(const std::vector<double>& position, const std::vector<double>& quaternion,
                                double ratio, const std::string& tool, const std::string& wobj) {
  std::string out;
  PutI32(out, 1);
  out += TrajPtPayload(0, {}, 0.0, 0.0);
  return out + CartesianPt(position, quaternion, ratio, tool, wobj);
}

std::string CartesianOffsetPayload(int32_t frame, int32_t axis, int32_t kind, double value, double speed) {
  std::string out;
  PutI32(out, frame);
  PutI32(out, axis);
  PutI32(out, kind);
  PutF64(out, value);
  PutF64(out, speed);
  return out;
}

bool WireClient::Connect(int port) {
  // Drops the old connection with its end-of-file mark and unread bytes, which would otherwise
  // pass for the new one's.
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    Close();
    return false;
  }
  const int on = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return true;
}

void WireClient::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_eof = false;
  m_buffer.clear();
}

bool WireClient::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (m_fd >= 0 && done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. With MSG_NOSIGNAL a connection closed
    // by the peer gives an error here instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == bytes.size();
}

bool WireClient::ReadSome(int wait_ms) {
  if (m_fd < 0 || m_eof) return false;
  pollfd p{m_fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
  // End of file and a read error both set the mark; a poll that timed out returns false without
  // it, which is how Receive tells the two apart.
  if (n <= 0) {
    m_eof = true;
    return false;
  }
  m_buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool WireClient::TakeFrame(WireMessage& msg) {
  if (m_buffer.size() < 4) return false;
  const std::size_t length = static_cast<std::size_t>(I32At(m_buffer, 0));
  if (m_buffer.size() < 4 + length || length < 12) return false;
  msg.type = I32At(m_buffer, 4);
  msg.comm = I32At(m_buffer, 8);
  msg.reply = I32At(m_buffer, 12);
  // The payload starts after the prefix and three integers, at 4 + 12 = 16. Bytes beyond this
  // frame stay in the buffer for the next call.
  msg.payload = m_buffer.substr(16, length - 12);
  m_buffer.erase(0, 4 + length);
  return true;
}

bool WireClient::Receive(WireMessage& msg, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (TakeFrame(msg)) return true;
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // With no time left the socket is still read once without waiting, so bytes that have already
    // arrived are used; only when there are none does the wait fail.
    if (!ReadSome(left > 0 ? left : 0) && left <= 0) return false;
    if (m_eof) return TakeFrame(msg);
  }
}

std::vector<WireMessage> WireClient::Drain(int wait_ms) {
  // The wait starts anew for each frame: with 50 ms, frames 40 ms apart are all taken, however
  // long that lasts.
  std::vector<WireMessage> out;
  WireMessage msg;
  while (Receive(msg, wait_ms)) out.push_back(msg);
  return out;
}

bool WireClient::ReceiveType(int32_t type, WireMessage& msg, int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // One deadline covers all the skipped frames, which are lost to later calls. After a failure
    // `msg` may hold the last of them.
    if (!Receive(msg, left > 0 ? left : 0)) return false;
    if (msg.type == type) return true;
  }
}

bool WireClient::ClosedByPeer(int wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!m_eof && std::chrono::steady_clock::now() < deadline) ReadSome(10);
  return m_eof;
}

}  // namespace test
}  // namespace varnos
