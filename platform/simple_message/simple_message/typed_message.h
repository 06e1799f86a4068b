#pragma once

#include "simple_message/byte_array.h"
#include "simple_message/simple_message.h"
#include "simple_message/simple_serialize.h"

namespace industrial {
namespace typed_message {

// A message of one type: its payload as fields, turned into a frame (toTopic,
// toRequest, toReply) or filled from one (init(SimpleMessage&)).
class TypedMessage : public simple_serialize::SimpleSerialize {
 public:
  // Fills the payload from a received frame, reading from the end; false when the payload
  // could not be read. The frame's message type is not checked here.
  virtual bool init(simple_message::SimpleMessage& msg) = 0;
  // Message type number and default payload.
  virtual void init() = 0;
  virtual bool toRequest(simple_message::SimpleMessage& msg);
  virtual bool toReply(simple_message::SimpleMessage& msg, simple_message::ReplyType reply);
  virtual bool toTopic(simple_message::SimpleMessage& msg);

  int getMessageType() const { return m_message_type; }
  int getCommType() const { return m_comm_type; }

 protected:
  void setMessageType(int type) { m_message_type = type; }
  void setCommType(int type) { m_comm_type = type; }
  // Copies the frame's payload and unloads it into this message (after init()).
  bool unloadFrom(simple_message::SimpleMessage& msg);

 private:
  bool toMessage(simple_message::SimpleMessage& msg, int comm_type, int reply);

  int m_message_type = simple_message::StandardMsgTypes::INVALID;
  int m_comm_type = simple_message::CommTypes::INVALID;
};

// A message whose payload is one record. `Record` offers init(), copyFrom() and the
// SimpleSerialize operations.
template <class Record, int kMessageType>
class RecordMessage : public TypedMessage {
 public:
  static constexpr int kType = kMessageType;

  RecordMessage() { init(); }

  bool init(simple_message::SimpleMessage& msg) override { return unloadFrom(msg); }
  void init() override {
    setMessageType(kMessageType);
    m_record.init();
  }
  void init(const Record& record) {
    init();
    m_record.copyFrom(record);
  }

  Record& record() { return m_record; }
  const Record& record() const { return m_record; }

  bool load(byte_array::ByteArray* buffer) override { return m_record.load(buffer); }
  bool unload(byte_array::ByteArray* buffer) override { return m_record.unload(buffer); }
  unsigned int byteLength() override { return m_record.byteLength(); }

 private:
  Record m_record;
};

}  // namespace typed_message
}  // namespace industrial
