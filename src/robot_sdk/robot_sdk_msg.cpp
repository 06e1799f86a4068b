/*
 * Turns request bytes into a parsed record and replies into bytes on a socket. Parsing fills the
 * caller's record and refuses a payload that would not fit it. Sending splits a long payload,
 * builds each frame on the stack and repeats the send until the socket has taken it whole. No
 * state is kept between calls.
 */
#include "robot_sdk/robot_sdk_msg.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr auto kPiecePause = std::chrono::milliseconds(100);

void WriteU16(unsigned char* at, unsigned value) {
  at[0] = value & 0xFF;
  at[1] = (value >> 8) & 0xFF;
}

void WriteU32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = (value >> (8 * i)) & 0xFF;
}

// Sends all `size` bytes; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SendAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Needs `len` between 0 and kMaxReplyPayload, the room in the stack buffer. With len 4 the length
// field is 10 and 12 bytes go out.
bool SendFrame(int fd, unsigned id, unsigned status, const char* data, int len) {
  unsigned char frame[robot_api::kHeaderSize + robot_api::kMaxReplyPayload];
  WriteU16(frame, static_cast<unsigned>(len) + 6);
  WriteU16(frame + 2, id);
  WriteU32(frame + 4, status);
  if (len > 0) std::memcpy(frame + robot_api::kHeaderSize, data, static_cast<size_t>(len));
  return SendAll(fd, frame, static_cast<size_t>(len) + robot_api::kHeaderSize);
}

}  // namespace

int RobSDKParsePackMsg(const void* frame, RobSDKMsg& msg) {
  const unsigned char* bytes = static_cast<const unsigned char*>(frame);
  msg.length = robot_api::ReadU16(bytes);
  msg.id = robot_api::ReadU16(bytes + 2);
  // Widened before the shift: as a plain int, a top byte of 0x80 or more would reach the sign bit.
  msg.code = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
             static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  if (msg.length < robot_api::kMinFrameLength || msg.length - 6 > robot_api::kMaxParsedPayload) return 0;
  std::memcpy(msg.payload, bytes + robot_api::kHeaderSize, msg.length - 6);
  return 1;
}

bool RobSDKSendResponse(int fd, unsigned id, unsigned status, const char* data, int len) {
  if (fd < 0 || len < 0 || (len > 0 && data == nullptr)) return false;
  // An empty reply goes this way too, as the loop below would send no frame for it.
  if (len <= robot_api::kMaxReplyPayload) return SendFrame(fd, id, status, data, len);
  // 20000 bytes go out as 8176, 8176 and 3648; when a piece fails, the earlier ones have already
  // gone.
  for (int offset = 0; offset < len; offset += robot_api::kMaxReplyPayload) {
    if (offset > 0) std::this_thread::sleep_for(kPiecePause);
    const int piece = std::min(robot_api::kMaxReplyPayload, len - offset);
    if (!SendFrame(fd, id, status, data + offset, piece)) return false;
  }
  return true;
}
