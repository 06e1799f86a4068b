/*
 * Converts between a message's fields and its bytes: a length, the message type, communication
 * type and reply code, then the data. The init overloads take values or a received body without
 * the length, and toFrame writes the same order with the length in front. Fields are stored before
 * validateMessage judges them, so a message refused there still holds the new values.
 */
#include "simple_message/simple_message.h"

namespace industrial {
namespace simple_message {

using shared_types::shared_int;

bool SimpleMessage::init(int msg_type, int comm_type, int reply_code, const byte_array::ByteArray& data) {
  m_message_type = msg_type;
  m_comm_type = comm_type;
  m_reply_code = reply_code;
  m_data.copyFrom(data);
  return validateMessage();
}

bool SimpleMessage::init(int msg_type, int comm_type, int reply_code) {
  return init(msg_type, comm_type, reply_code, byte_array::ByteArray());
}

bool SimpleMessage::init(const char* body, unsigned int length) {
  m_data.init();
  // A refused length returns before the header is read, so the three header fields keep their old
  // values.
  if (length < kHeaderSize || length > kMaxLength) return false;
  byte_array::ByteArray frame;
  frame.init(body, length);
  frame.unloadFront(m_message_type);
  frame.unloadFront(m_comm_type);
  frame.unloadFront(m_reply_code);
  // After three reads from the front, what remains in the frame is the data.
  m_data.copyFrom(frame);
  return validateMessage();
}

bool SimpleMessage::validateMessage() const {
  if (m_message_type == StandardMsgTypes::INVALID || m_comm_type == CommTypes::INVALID) return false;
  const bool is_reply = m_comm_type == CommTypes::SERVICE_REPLY;
  // Both sides must agree: a reply needs a reply code, and any other message must not carry one.
  return is_reply == (m_reply_code != ReplyTypes::INVALID);
}

bool SimpleMessage::toFrame(byte_array::ByteArray& out) const {
  if (getLength() > kMaxLength) return false;
  // Appends to `out` without clearing it; the chain stops at the first refused load, and the parts
  // already loaded stay there.
  return out.load(static_cast<shared_int>(getLength())) && out.load(m_message_type) && out.load(m_comm_type) &&
         out.load(m_reply_code) && out.load(m_data.getRawDataPtr(), m_data.getBufferSize());
}

}  // namespace simple_message
}  // namespace industrial
