#pragma once

// The teach-pendant protocol on TCP port 5050: frame and body layout, the reply and
// notification ids the server itself uses, and the handling class of every command id.
//
// A frame is a 2-byte big-endian length that counts itself, then the body: five
// little-endian 16-bit words (tag, kind, id, arg, len) and `len` payload bytes.

#include <cstddef>
#include <cstdint>

namespace hmi {

constexpr uint16_t kPort = 5050;
constexpr int kHeaderSize = 10;                // five 16-bit words
constexpr int kMaxPayload = 4086;              // payload of one body
constexpr int kReplyChunk = 4082;              // payload of one reply packet
constexpr int kReplyPacketPauseMs = 100;       // between packets of one reply
constexpr int kFailedCommandPauseMs = 50;      // before the next command after a failure
constexpr uint16_t kLastReplyPacket = 255;     // tag of the last packet of a reply
constexpr uint16_t kKindReply = 0;
constexpr uint16_t kKindNotification = 1;

constexpr uint16_t HMI_ACK = 29;
constexpr uint16_t HMI_ERR = 30;

// Command ids the dispatcher table covers: 6 .. 320.
constexpr uint16_t kFirstCommandId = 6;
constexpr uint16_t kLastCommandId = 320;
constexpr int kDispatchSlots = kLastCommandId - kFirstCommandId + 1;  // 315

#pragma pack(push, 2)
struct HMICmd {
  uint16_t tag = 0;
  uint16_t kind = 0;
  uint16_t id = 0;
  uint16_t arg = 0;
  uint16_t len = 0;
  char data[kMaxPayload] = {};
};
#pragma pack(pop)
static_assert(sizeof(HMICmd) == 4096, "HMICmd: five 16-bit words and 4086 payload bytes");
static_assert(offsetof(HMICmd, data) == kHeaderSize, "HMICmd payload follows the header");

// What the dispatcher does with a command id.
enum class Handling {
  kHandler,   // a handler carries it out
  kRejected,  // logged "Receive invalid/unimplemented command" and answered HMI_ERR
  kSilent,    // consumed without effect and without reply
};

// The fixed handling of `id`: silent ids, rejected ids (notification ids, retired
// commands, ids outside 6..320 and ids that name nothing). Ids that name a command
// answer kHandler here; whether this build has its handler is the dispatcher's business.
Handling FixedHandling(uint16_t id);

// The upper-case name of `id` ("HMI_..." or "RC_..."), or null for an id without one.
const char* CommandName(uint16_t id);

// Builds the body of one message: header words and `len` payload bytes.
void EncodeBody(uint16_t tag, uint16_t kind, uint16_t id, uint16_t arg, const char* data, int len, char* out);

}  // namespace hmi
