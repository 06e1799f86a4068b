// The pendant server over TCP: framing, main client and notifications, against a client
// written from the wire tables.

#include <gtest/gtest.h>

#include <thread>

#include "network/robot_server.h"
#include "support/hmi_rig.h"
#include "support/log_capture.h"
#include "support/pendant_client.h"

namespace varnos {
namespace test {
namespace {

class HmiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server = RobotServer::GetInstance();
    server->StartService(0);
    for (int i = 0; i < 200 && server->ListeningAddress().port() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port = server->ListeningAddress().port();
    ASSERT_NE(port, 0);
  }
  // A client that the server has taken as its main client.
  void ConnectMain(PendantClient& c) {
    // An ASSERT in a helper leaves only the helper, so the calling test runs on after a failure
    // here.
    ASSERT_TRUE(c.Connect(port));
    PendantFrame f;
    ASSERT_TRUE(c.Request(7, 0));  // answered only once the connection is accepted
    ASSERT_TRUE(c.Reply(f));
  }
  HmiRig rig;
  RobotServer* server = nullptr;
  int port = 0;
};

TEST_F(HmiServer, RepliesAreFramedWithTheirLength) {
  PendantClient c;
  ASSERT_TRUE(c.Connect(port));
  rig.kit.Attr<int>("@robot", "robot_state") = 2;
  ASSERT_TRUE(c.Request(7, 0, "", 99));
  PendantFrame f;
  ASSERT_TRUE(c.Reply(f));
  // The length counts its own two bytes: 16 with a 4-byte payload, 12 for the reply without data
  // below.
  EXPECT_EQ(f.frame_length, 16u);
  EXPECT_EQ(f.tag, 255);
  EXPECT_EQ(f.id, 7);
  ASSERT_EQ(f.data.size(), 4u);
  EXPECT_EQ(f.data[0], 2);
  ASSERT_TRUE(c.Request(29));  // silent
  ASSERT_TRUE(c.Request(5));
  // Replies are read in order, so an answer to 29 would turn up here first.
  ASSERT_TRUE(c.Reply(f));
  EXPECT_EQ(f.frame_length, 12u);
  EXPECT_EQ(f.id, 30);
}

TEST_F(HmiServer, SplitAndEmptyFramesAndABadLength) {
  PendantClient c;
  ASSERT_TRUE(c.Connect(port));
  const std::string request = PendantRequest(36, 0, "");
  // The explicit size keeps the leading zero byte. A length of 2 covers just the length field
  // itself.
  ASSERT_TRUE(c.SendRaw(std::string("\x00\x02", 2)));  // empty body: consumed
  for (char b : request) {                             // one byte at a time
    ASSERT_TRUE(c.SendRaw(std::string(1, b)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  PendantFrame f;
  ASSERT_TRUE(c.Reply(f));
  EXPECT_EQ(f.id, 36);
  EXPECT_EQ(f.len, 240);
  LogCapture log;
  // A length of 1 is less than the length field's own two bytes, so no frame can be cut from the
  // stream and the connection ends.
  ASSERT_TRUE(c.SendRaw(std::string("\x00\x01", 2)));
  EXPECT_TRUE(c.ClosedByPeer());
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "can not unpack msg."), 1);
}

TEST_F(HmiServer, TheNewestConnectionTakesTheNotificationsAndTheOldIsStillAnswered) {
  PendantClient a, b;
  ConnectMain(a);
  ASSERT_TRUE(server->IsMainClientValid());
  ASSERT_TRUE(server->SendCommand(8, 0, "\x02\0\0\0", 4));
  PendantFrame f;
  ASSERT_TRUE(a.Receive(f));
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.id, 8);
  const uint16_t first = f.tag;
  ConnectMain(b);
  ASSERT_TRUE(server->SendCommand(150, 0, nullptr, 0));
  ASSERT_TRUE(server->SendCommand(150, 1, nullptr, 0));
  ASSERT_TRUE(b.Receive(f));
  EXPECT_EQ(f.kind, 1);
  // The cast matters at the wrap: 65535 + 1 is the int 65536, which no 16-bit tag can equal.
  EXPECT_EQ(f.tag, static_cast<uint16_t>(first + 1));
  ASSERT_TRUE(b.Receive(f));
  EXPECT_EQ(f.tag, static_cast<uint16_t>(first + 2));
  EXPECT_EQ(f.arg, 1);
  // The first client is still served, and sees no notification.
  ASSERT_TRUE(a.Request(36));
  // Collects whatever arrives, so a stray notification would show up as a second frame.
  const auto frames = a.Drain(300);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, 36);
  EXPECT_EQ(frames[0].kind, 0);
}

TEST_F(HmiServer, DroppedNotificationsUseUpTheirNumberAndTheTagWraps) {
  PendantClient a;
  ConnectMain(a);
  ASSERT_TRUE(server->SendCommand(150, 0, nullptr, 0));
  PendantFrame f;
  ASSERT_TRUE(a.Receive(f));
  const uint16_t first = f.tag;
  server->reset_main_client();
  EXPECT_FALSE(server->IsMainClientValid());
  for (int i = 0; i < 65535; ++i) ASSERT_FALSE(server->SendCommand(150, 0, nullptr, 0));
  // The literal holds two bytes, so the call has to return before it copies 4087 from it.
  EXPECT_FALSE(server->SendCommand(150, 0, "x", 4087));  // longer than a body holds
  PendantClient b;
  ConnectMain(b);
  ASSERT_TRUE(server->SendCommand(150, 0, nullptr, 0));
  ASSERT_TRUE(b.Receive(f));
  // The 65535 drops take first + 1 to first + 65535, the oversized one takes the next, and this
  // one gets first + 65537, which is first + 1 in 16 bits.
  EXPECT_EQ(f.tag, static_cast<uint16_t>(first + 1 + 65535 + 1));
}

TEST_F(HmiServer, AClosedMainClientGetsNoNotifications) {
  PendantClient a;
  ConnectMain(a);
  a.Close();
  // The server learns of the close on its own time, so the test polls for up to a second.
  for (int i = 0; i < 200 && server->IsMainClientValid(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(server->IsMainClientValid());
  EXPECT_FALSE(server->SendCommand(150, 0, nullptr, 0));
}

TEST_F(HmiServer, AConnectionThatCannotBindEndsTheProcess) {
  rig.kit.Remove("SystemMonitor");
  PendantClient c;
  ASSERT_TRUE(c.Connect(port));
  EXPECT_TRUE(c.ClosedByPeer());
  std::lock_guard<std::mutex> lock(rig.record->mutex);
  // The exit is recorded by the rig instead of ending the test program.
  EXPECT_EQ(rig.record->exits, std::vector<int>{-1});
}

}  // namespace
}  // namespace test
}  // namespace varnos
