#pragma once

// The SDK wire protocol on TCP 50502: request and reply frames, the parse record and
// the reply sender. All fields are little-endian.
//
//   request: u16 length (6 + payload), u16 request id, u32 command code, payload
//   reply:   u16 length (6 + payload), u16 request id, u32 status,       payload
//
// The length field counts the bytes after it, so a frame occupies length + 2 bytes.
// Command codes and status words: robot_sdk/sdk_command_codes.h.

#include <cstddef>
#include <cstdint>

#include "robot_sdk/sdk_command_codes.h"

namespace robot_api {

constexpr int kHeaderSize = 8;            // length, id, code or status
constexpr int kLengthFieldSize = 2;       // the length counts the bytes after it
constexpr unsigned kMinFrameLength = 6;   // length field of a frame without payload
constexpr unsigned kMaxFrameLength = 4094;  // a request frame is at most 4096 bytes
constexpr int kMaxRequestFrame = kMaxFrameLength + kLengthFieldSize;
constexpr int kMaxParsedPayload = 8184;   // payload room of the parse record
constexpr int kMaxReplyPayload = 8176;    // payload of one reply frame

// True when a request frame's length field is within the limits above.
inline bool IsValidFrameLength(unsigned length) {
  return length >= kMinFrameLength && length <= kMaxFrameLength;
}

// The u16 at `bytes` (little-endian).
inline unsigned ReadU16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace robot_api

// One parsed request frame.
struct RobSDKMsg {
  uint32_t length = 0;  // the frame's length field
  uint32_t id = 0;      // request id, zero-extended
  uint32_t code = 0;    // command code
  char payload[robot_api::kMaxParsedPayload] = {};  // length - 6 bytes are meaningful

  uint32_t PayloadSize() const { return length >= robot_api::kMinFrameLength ? length - 6 : 0; }
};

// Stores length, id and code of the request frame at `frame` (at least 8 bytes, and
// length + 2 bytes in all) in `msg`. Returns 0, copying no payload, when the length field
// is below 6 or its payload would not fit the record; otherwise copies the payload and
// returns 1.
int RobSDKParsePackMsg(const void* frame, RobSDKMsg& msg);

// Sends one reply frame for request `id` with `status` and the `len` bytes at `data`
// (null when len is 0) on socket `fd`. A payload above 8176 bytes goes out as
// consecutive frames of at most 8176 payload bytes, 100 ms apart, each with the same id
// and status. A peer that has gone only makes the send fail: never a broken-pipe signal.
// A short send is completed, so a client never sees half a frame. Returns true when every
// byte was sent. Callable from any thread without a lock.
bool RobSDKSendResponse(int fd, unsigned id, unsigned status, const char* data, int len);
