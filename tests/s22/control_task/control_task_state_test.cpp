// The control task's queue, answer slot and flags.

#include <cstring>

#include <gtest/gtest.h>

#include "robot_sdk/sdk_control_task.h"

namespace {

// The descriptor is derived from the id (message 1 gets 41), so a test can see that both fields of
// a record travel together. The payload must fit the record's array, because the copy is made
// without a size check.
SDKControlMsg Message(uint32_t id, const std::string& payload = "") {
  SDKControlMsg msg;
  msg.fd = 40 + static_cast<int>(id);
  msg.id = id;
  msg.code = 0x20001;
  std::memcpy(msg.payload, payload.data(), payload.size());
  msg.payload_len = static_cast<int32_t>(payload.size());
  return msg;
}

TEST(SdkControlTaskState, TheQueueHoldsFiftyOneInOrder) {
  SdkMsgControlTask task;
  for (uint32_t id = 1; id <= 51; ++id) {
    SDKControlMsg msg = Message(id);
    ASSERT_TRUE(task.EnQueueSDKControlTask(msg)) << id;
  }
  SDKControlMsg extra = Message(52);
  EXPECT_FALSE(task.EnQueueSDKControlTask(extra)) << "the 52nd is refused";

  SDKControlMsg out;
  ASSERT_TRUE(task.GetTopSDKMsg(out));
  EXPECT_EQ(out.id, 1u);
  EXPECT_EQ(out.fd, 41);
  EXPECT_TRUE(task.EnQueueSDKControlTask(extra)) << "one taken, one more fits";
  // Ids 2 to 52 are again 51 messages, so this also checks that the order holds across the slot
  // that was freed and filled again.
  for (uint32_t id = 2; id <= 52; ++id) {
    ASSERT_TRUE(task.GetTopSDKMsg(out));
    EXPECT_EQ(out.id, id);
  }
  out.id = 777;
  EXPECT_FALSE(task.GetTopSDKMsg(out));
  EXPECT_EQ(out.id, 777u) << "an empty queue leaves the record alone";
}

TEST(SdkControlTaskState, TakingAMessageCopiesItsPayload) {
  SdkMsgControlTask task;
  // The explicit length keeps the zero byte inside the text; built from the bare literal, the
  // string would end after "abc".
  SDKControlMsg in = Message(9, std::string("abc\0def", 7));
  ASSERT_TRUE(task.EnQueueSDKControlTask(in));
  SDKControlMsg out;
  ASSERT_TRUE(task.GetTopSDKMsg(out));
  EXPECT_EQ(out.code, 0x20001u);
  ASSERT_EQ(out.payload_len, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.payload), 7), std::string("abc\0def", 7));
}

TEST(SdkControlTaskState, TheAnswerSlotKeepsTheNewestTextOnce) {
  SdkMsgControlTask task;
  std::string text = "unchanged";
  EXPECT_FALSE(task.GetTopVKMsg(text));
  EXPECT_EQ(text, "unchanged");

  task.EnQueueVKControlTask("2");
  task.EnQueueVKControlTask("3");
  ASSERT_TRUE(task.GetTopVKMsg(text));
  EXPECT_EQ(text, "3") << "a second text replaces an unread first";
  EXPECT_FALSE(task.GetTopVKMsg(text)) << "a taken answer is gone";

  // The "4" is still unread when the empty text arrives, so the failing read below shows that the
  // slot was cleared and not merely empty before.
  task.EnQueueVKControlTask("4");
  task.EnQueueVKControlTask("");
  EXPECT_FALSE(task.GetTopVKMsg(text)) << "an empty text clears the slot";
}

TEST(SdkControlTaskState, FlagsStartClosedAndShutDownForgetsTheSocket) {
  SdkMsgControlTask task;
  EXPECT_TRUE(task.GetShutDownFlag());
  EXPECT_EQ(task.GetLoopFlag(), 0);
  EXPECT_EQ(task.GetVkSocket(), -1);

  task.SetVkSocket(17);
  // Opening the flag must leave the recorded socket alone; closing it is what resets the number to
  // -1.
  task.SetShutDownFlag(false);
  EXPECT_FALSE(task.GetShutDownFlag());
  EXPECT_EQ(task.GetVkSocket(), 17);
  task.SetShutDownFlag(true);
  EXPECT_EQ(task.GetVkSocket(), -1) << "a closed connection's number must not be written to";

  task.SetLoopFlag(7);
  EXPECT_EQ(task.GetLoopFlag(), 7);
}

}  // namespace
