/*
 * Converts between typed messages and frames, using the load and unload that the concrete message
 * supplies.
 */
#include "simple_message/typed_message.h"

namespace industrial {
namespace typed_message {

using simple_message::CommTypes::SERVICE_REPLY;
using simple_message::CommTypes::SERVICE_REQUEST;
using simple_message::CommTypes::TOPIC;

bool TypedMessage::toRequest(simple_message::SimpleMessage& msg) {
  return toMessage(msg, SERVICE_REQUEST, simple_message::ReplyTypes::INVALID);
}

bool TypedMessage::toReply(simple_message::SimpleMessage& msg, simple_message::ReplyType reply) {
  return toMessage(msg, SERVICE_REPLY, reply);
}

bool TypedMessage::toTopic(simple_message::SimpleMessage& msg) {
  return toMessage(msg, TOPIC, simple_message::ReplyTypes::INVALID);
}

bool TypedMessage::toMessage(simple_message::SimpleMessage& msg, int comm_type, int reply) {
  byte_array::ByteArray data;
  // Loading comes first, so a payload that fails leaves both msg and the stored communication type
  // unchanged.
  if (!load(&data)) return false;
  setCommType(comm_type);
  return msg.init(getMessageType(), comm_type, reply, data);
}

bool TypedMessage::unloadFrom(simple_message::SimpleMessage& msg) {
  byte_array::ByteArray data;
  // Unloading consumes bytes, so it works on a copy and the received frame stays intact.
  data.copyFrom(msg.getData());
  // Resets the record and sets the message type before the payload overwrites the defaults.
  init();
  setCommType(msg.getCommType());
  return unload(&data);
}

}  // namespace typed_message
}  // namespace industrial
