#pragma once

#include "simple_message/byte_array.h"
#include "simple_message/shared_types.h"

namespace industrial {
namespace simple_message {

// Message type numbers of the standard messages.
namespace StandardMsgTypes {
enum StandardMsgType : int {
  INVALID = 0,
  PING = 1,
  JOINT_POSITION = 10,
  JOINT = 10,
  JOINT_TRAJ_PT = 11,
  JOINT_TRAJ = 12,
  STATUS = 13,
  JOINT_TRAJ_PT_FULL = 14,
  JOINT_FEEDBACK = 15,
};
}  // namespace StandardMsgTypes
typedef StandardMsgTypes::StandardMsgType StandardMsgType;

namespace CommTypes {
enum CommType : int { INVALID = 0, TOPIC = 1, SERVICE_REQUEST = 2, SERVICE_REPLY = 3 };
}  // namespace CommTypes
typedef CommTypes::CommType CommType;

namespace ReplyTypes {
enum ReplyType : int { INVALID = 0, SUCCESS = 1, FAILURE = 2 };
}  // namespace ReplyTypes
typedef ReplyTypes::ReplyType ReplyType;

// One frame without its length prefix: message type, communication type, reply code and
// the payload. On the wire the frame is preceded by an int32 holding the number of bytes
// that follow (header and payload).
class SimpleMessage {
 public:
  static constexpr unsigned int kLengthSize = 4;   // the length prefix
  static constexpr unsigned int kHeaderSize = 12;  // type, communication type, reply code
  // Largest frame body the controller accepts or sends: a header and a joint trajectory
  // of 200 points (20,004 payload bytes).
  static constexpr unsigned int kMaxPayloadSize = 200 * 100 + 4;
  static constexpr unsigned int kMaxLength = kHeaderSize + kMaxPayloadSize;

  SimpleMessage() = default;

  // Sets the header and copies the payload; returns whether the result is valid.
  bool init(int msg_type, int comm_type, int reply_code, const byte_array::ByteArray& data);
  bool init(int msg_type, int comm_type, int reply_code);
  // Parses a frame body (header then payload, without the length prefix); false when it
  // is shorter than a header, longer than the largest frame or its header is invalid.
  bool init(const char* body, unsigned int length);

  // Valid: message and communication types non-zero, and a reply code exactly when the
  // communication type is a service reply.
  bool validateMessage() const;

  int getMessageType() const { return m_message_type; }
  int getCommType() const { return m_comm_type; }
  int getReplyCode() const { return m_reply_code; }
  const byte_array::ByteArray& getData() const { return m_data; }
  unsigned int getDataLength() const { return m_data.getBufferSize(); }
  // The length prefix's value: header and payload bytes.
  unsigned int getLength() const { return kHeaderSize + m_data.getBufferSize(); }

  // The whole frame, length prefix first, appended to `out`.
  bool toFrame(byte_array::ByteArray& out) const;

 private:
  shared_types::shared_int m_message_type = 0;
  shared_types::shared_int m_comm_type = 0;
  shared_types::shared_int m_reply_code = 0;
  byte_array::ByteArray m_data;
};

}  // namespace simple_message
}  // namespace industrial
