// The slave's handling of what arrives on the wire: malformed requests get an
// exception answer, broken framing ends the connection, nothing crashes or blocks.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "modbus_test_util.h"

namespace {

using namespace modbus_test;
using Bytes = std::vector<uint8_t>;

// Sends hand-built frames through RawPeer sockets to a PolledSlave and compares the answers byte
// by byte, or checks that the connection was closed. The fixture gives each test its own slave and
// clears the shared Tables, so a test can look there afterwards for what a request changed. Bad
// content in a sound frame costs an exception answer and keeps the connection, an impossible
// header length ends it, and a frame for another unit or protocol is passed over in silence.
class ModbusSlaveWireTest : public ::testing::Test {
 protected:
  // The slave member already exists when this runs, but no peer has connected yet, so no request
  // can meet half-cleared tables.
  void SetUp() override { Tables::Get().Reset(); }
  PolledSlave m_slave;
};

struct MalformedCase {
  const char* what;
  // Starts with the function code; Frame puts the header in front.
  Bytes pdu;
  uint8_t exception;  // expected exception code in the answer
};

TEST_F(ModbusSlaveWireTest, MalformedRequestsGetAnExceptionAnswer) {
  // Exception 1 is an illegal function, 2 an illegal address and 3 an illegal value. Nine coils
  // need two data bytes, so a byte count of 1 gives 3. Two coils from 0x000F form a correct
  // request but reach point 16, one past the table, which gives 2.
  const MalformedCase cases[] = {
      {"unknown function", {0x2B, 0x0E, 0x01, 0x00}, 0x01},
      {"function 0", {0x00}, 0x01},
      {"exception flag in a request", {0x83, 0x00, 0x00, 0x00, 0x01}, 0x01},
      {"read coils, quantity 0", {0x01, 0x00, 0x00, 0x00, 0x00}, 0x03},
      {"read coils, quantity 2001", {0x01, 0x00, 0x00, 0x07, 0xD1}, 0x03},
      {"read coils, request too short", {0x01, 0x00, 0x00, 0x00}, 0x03},
      {"read coils, request too long", {0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, 0x03},
      {"read coils past address 65535", {0x01, 0xFF, 0xFF, 0x00, 0x02}, 0x02},
      {"read coils outside the table", {0x01, 0x00, 0x0F, 0x00, 0x02}, 0x02},
      {"read holding, quantity 126", {0x03, 0x00, 0x00, 0x00, 0x7E}, 0x03},
      {"read input, quantity 0", {0x04, 0x00, 0x00, 0x00, 0x00}, 0x03},
      {"write single coil, value 0x1234", {0x05, 0x00, 0x01, 0x12, 0x34}, 0x03},
      {"write single register, no value", {0x06, 0x00, 0x01}, 0x03},
      {"write coils, byte count too small", {0x0F, 0x00, 0x00, 0x00, 0x09, 0x01, 0xFF}, 0x03},
      {"write coils, data shorter than byte count", {0x0F, 0x00, 0x00, 0x00, 0x08, 0x02, 0xFF}, 0x03},
      {"write coils, quantity 1969", {0x0F, 0x00, 0x00, 0x07, 0xB1, 0xF7}, 0x03},
      {"write registers, byte count odd", {0x10, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x02}, 0x03},
      {"write registers, quantity 124", {0x10, 0x00, 0x00, 0x00, 0x7C, 0xF8}, 0x03},
      {"write registers, no byte count", {0x10, 0x00, 0x00, 0x00, 0x01}, 0x03},
      {"write registers outside the table", {0x10, 0x00, 0x07, 0x00, 0x02, 0x04, 0, 1, 0, 2}, 0x02},
  };
  // All cases share one connection, so an exception answer that closed it or lost the frame
  // boundary would fail the next case.
  RawPeer peer(m_slave.Port());
  uint16_t transaction = 100;
  for (const MalformedCase& c : cases) {
    // A new number for each case keeps a leftover answer from being taken for the current one.
    ++transaction;
    peer.Send(Frame(transaction, kUnit, c.pdu));
    const Bytes answer = peer.Receive();
    // Seven header bytes, the function code and the exception code.
    ASSERT_EQ(9u, answer.size()) << c.what;
    EXPECT_EQ(transaction >> 8, answer[0]) << c.what;
    EXPECT_EQ(transaction & 0xFF, answer[1]) << c.what;
    EXPECT_EQ(kUnit, answer[6]) << c.what;
    // The answer repeats the function code with its top bit set: 0x2B becomes 0xAB, and 0x83,
    // which has the bit already, stays 0x83.
    EXPECT_EQ(uint8_t((c.pdu[0] & 0x7F) | 0x80), answer[7]) << c.what;
    EXPECT_EQ(c.exception, answer[8]) << c.what;
  }
  // The slave is still being polled, so the tables are read under the mutex.
  std::lock_guard<std::mutex> lock(Tables::Get().mutex);
  for (bool coil : Tables::Get().coils) EXPECT_FALSE(coil) << "no malformed write changed a coil";
  for (uint16_t reg : Tables::Get().holding) EXPECT_EQ(0, reg) << "no malformed write changed a register";
}

TEST_F(ModbusSlaveWireTest, WellFormedFramesAreServedWhateverTheirSegmentation) {
  RawPeer peer(m_slave.Port());
  // Write coils 0..9 = 1,0,1,1,0,0,0,0, 1,1 and registers 2..3, sent as two frames in
  // three pieces: the first frame split inside its header, the second glued to its end.
  const Bytes coils = Frame(1, kUnit, {0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x0D, 0x03});
  const Bytes regs = Frame(2, kUnit, {0x10, 0x00, 0x02, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD});
  // Three bytes end inside the protocol field, before the length is known, so the slave has to
  // keep them until the rest arrives.
  peer.Send(Bytes(coils.begin(), coils.begin() + 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // let a poll see the piece alone
  Bytes rest(coils.begin() + 3, coils.end());
  rest.insert(rest.end(), regs.begin(), regs.end());
  peer.Send(rest);
  // Both requests may reach the slave in one read, yet each gets its own answer, in the order
  // sent.
  const Bytes first = peer.Receive();
  const Bytes second = peer.Receive();
  // The header length of 6 counts the unit byte and the five bytes after it. A multiple write is
  // answered with address and quantity, without the data.
  EXPECT_EQ(Bytes({0, 1, 0, 0, 0, 6, kUnit, 0x0F, 0x00, 0x00, 0x00, 0x0A}), first);
  EXPECT_EQ(Bytes({0, 2, 0, 0, 0, 6, kUnit, 0x10, 0x00, 0x02, 0x00, 0x02}), second);

  // Read them back in one frame each: coils first in bit 0, unused bits 0.
  peer.Send(Frame(3, kUnit, {0x01, 0x00, 0x00, 0x00, 0x0A}));
  // Ten coils take two bytes: 0x0D sets points 0, 2 and 3, and 0x03 sets points 8 and 9.
  EXPECT_EQ(Bytes({0, 3, 0, 0, 0, 5, kUnit, 0x01, 0x02, 0x0D, 0x03}), peer.Receive());
  peer.Send(Frame(4, kUnit, {0x03, 0x00, 0x02, 0x00, 0x02}));
  EXPECT_EQ(Bytes({0, 4, 0, 0, 0, 7, kUnit, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}), peer.Receive());
  // Write single coil and register answers echo the request.
  peer.Send(Frame(5, kUnit, {0x05, 0x00, 0x0F, 0xFF, 0x00}));
  EXPECT_EQ(Frame(5, kUnit, {0x05, 0x00, 0x0F, 0xFF, 0x00}), peer.Receive());
  peer.Send(Frame(6, kUnit, {0x06, 0x00, 0x07, 0x00, 0x2A}));
  EXPECT_EQ(Frame(6, kUnit, {0x06, 0x00, 0x07, 0x00, 0x2A}), peer.Receive());

  std::lock_guard<std::mutex> lock(Tables::Get().mutex);
  const Tables& t = Tables::Get();
  // Points 0..9 come from the multiple write, and point 15 from the single coil write to address
  // 0x000F.
  const bool expected[16] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(expected[k], t.coils[k]) << "coil " << k;
  EXPECT_EQ(0x1234, t.holding[2]);
  EXPECT_EQ(0xABCD, t.holding[3]);
  EXPECT_EQ(0x002A, t.holding[7]);
}

TEST_F(ModbusSlaveWireTest, FramesOfOtherUnitsOrProtocolsAreSkipped) {
  RawPeer peer(m_slave.Port());
  Bytes other_protocol = Frame(1, kUnit, {0x03, 0x00, 0x00, 0x00, 0x01});
  // Bytes 2 and 3 are the protocol field, which is 0 for Modbus; this makes it 1.
  other_protocol[3] = 0x01;
  Bytes frames = other_protocol;
  const Bytes other_unit = Frame(2, kUnit + 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  const Bytes ours = Frame(3, kUnit, {0x03, 0x00, 0x00, 0x00, 0x01});
  frames.insert(frames.end(), other_unit.begin(), other_unit.end());
  frames.insert(frames.end(), ours.begin(), ours.end());
  // All three frames go out together, so the slave has to step over the first two by exactly their
  // length to find the third.
  peer.Send(frames);
  const Bytes answer = peer.Receive();
  // Seven header bytes, function code, byte count and one register of two bytes.
  ASSERT_EQ(11u, answer.size());
  EXPECT_EQ(3, answer[1]) << "the first answer is the one for our unit";
}

TEST_F(ModbusSlaveWireTest, ImpossibleHeaderLengthEndsTheConnectionOnly) {
  // The length counts the unit byte and the PDU. 0 and 1 leave no room for a function code, and
  // 255 is one more than the unit byte plus the largest PDU of 253 bytes.
  for (uint16_t length : {uint16_t(0), uint16_t(1), uint16_t(255), uint16_t(0xFFFF)}) {
    RawPeer bad(m_slave.Port());
    // With a wrong length the start of the next frame cannot be found, so the slave closes the
    // connection instead of sending an exception.
    bad.Send({0x00, 0x01, 0x00, 0x00, uint8_t(length >> 8), uint8_t(length), kUnit, 0x03, 0x00, 0x00});
    EXPECT_TRUE(bad.ClosedByPeer()) << "header length " << length;
  }
  // The slave goes on serving other connections.
  RawPeer good(m_slave.Port());
  good.Send(Frame(9, kUnit, {0x04, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Bytes({0, 9, 0, 0, 0, 5, kUnit, 0x04, 0x02, 0x00, 0x00}), good.Receive());
  // Broken framing from one peer is not reported as a failure of the poll itself.
  EXPECT_EQ(MB_ENOERR, m_slave.LastPollResult());
}

TEST_F(ModbusSlaveWireTest, TablesWithoutCallbackAnswerIllegalFunction) {
  // Registering null takes the callback away, so function 4 is answered as unsupported, with 0x84
  // and exception 1. The holding table keeps its callback and is still served.
  ASSERT_EQ(MB_ENOERR, eMBSRegisterInputCB(m_slave.Handle(), nullptr));
  RawPeer peer(m_slave.Port());
  peer.Send(Frame(1, kUnit, {0x04, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Bytes({0, 1, 0, 0, 0, 3, kUnit, 0x84, 0x01}), peer.Receive());
  peer.Send(Frame(2, kUnit, {0x03, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Bytes({0, 2, 0, 0, 0, 5, kUnit, 0x03, 0x02, 0x00, 0x00}), peer.Receive());
}

TEST_F(ModbusSlaveWireTest, MoreConnectionsThanSlotsDropTheLeastRecentlyActive) {
  // Keeps all the sockets open, so a slot can only become free because the slave drops a
  // connection.
  std::vector<std::unique_ptr<RawPeer>> peers;
  // Nine connections are one more than the slave keeps, so exactly one has to go.
  for (int i = 0; i < 9; ++i) {
    peers.emplace_back(new RawPeer(m_slave.Port()));
    if (i == 0) continue;
    // Every peer but the first shows activity, so the first is the one dropped.
    peers.back()->Send(Frame(uint16_t(i), kUnit, {0x03, 0x00, 0x00, 0x00, 0x01}));
    // Waiting for each answer before opening the next connection fixes the order of activity and
    // shows that this peer was accepted.
    ASSERT_EQ(11u, peers.back()->Receive().size()) << "peer " << i;
  }
  // The ninth connection was accepted before its request was answered.
  EXPECT_TRUE(peers[0]->ClosedByPeer());
}

}  // namespace
