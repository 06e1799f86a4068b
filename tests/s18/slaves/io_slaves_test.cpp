// I/O, gateway, safety PLC and force sensor objects: bit positions in the process image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dev/ethercat/acontis/force_sensor_instance.h"
#include "dev/ethercat/acontis/gateway_io_instance.h"
#include "dev/ethercat/acontis/io_board_instance.h"
#include "dev/ethercat/acontis/safety_plc_instance.h"
#include "support/ethercat_rig.h"
#include "support/temp_root.h"

namespace {

using varnos::test::EniSlave;

// Sizes are in bits. pad shifts the slave's area off the byte boundary: the digital board's pad of
// 3 puts its outputs at bit 3 of a byte.
EniSlave Slave(uint16_t station, uint32_t product, uint32_t in, uint32_t out, uint32_t pad = 0) {
  EniSlave s{station, product};
  s.in_bits = in;
  s.out_bits = out;
  s.pad_bits = pad;
  return s;
}

// Slaves at fixed stations, some at offsets that are not whole bytes; the master is
// configured but never cycled, so the tests own the image bytes.
class IoSlavesTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    // The position in this list is the slave index that Out() and In() take, so a new slave goes
    // at the end: one put in the middle would renumber those after it and move their bits.
    m_slaves = {Slave(2001, kEcSimProductDigitalIo, 16, 16, 3), Slave(2101, kEcSimProductAnalogOut, 0, 256),
                Slave(2201, kEcSimProductAnalogIn, 256, 0),     Slave(4001, kEcSimProductProfinet, 128, 256),
                Slave(5001, kEcSimProductEthernetIp, 128, 128), Slave(3001, kEcSimProductSafetyPlc, 32, 24, 4),
                Slave(3002, kEcSimProductMiniPlc, 288, 288),    Slave(3003, kEcSimProductReeRPlc, 48, 8),
                Slave(7001, kEcSimProductOptoSensor, 96, 16),   Slave(7002, kEcSimProductAtiSensor, 256, 64)};
    // The opto sensor's second input area holds status and counter, 16 bits each. It has to be set
    // before WriteEni, which gets the list to describe the bus.
    m_slaves[8].in2_bits = 32;
    varnos::test::WriteEni("bus.xml", m_slaves);
    ASSERT_TRUE(m_bus.Start("bus.xml", eEcatState_INIT));
    std::memset(m_bus.Out(), 0xA5, 64);
  }
  uint32_t Out(int slave, uint32_t offset, uint32_t bits) {
    return ecatGetBits(m_bus.Out(), m_slaves[slave].out_offset + offset, bits);
  }
  void In(int slave, uint32_t offset, uint32_t bits, uint32_t value, bool second = false) {
    ecatSetBits(m_bus.In(), (second ? m_slaves[slave].in2_offset : m_slaves[slave].in_offset) + offset, bits, value);
  }

  std::vector<EniSlave> m_slaves;
  varnos::test::SimBus m_bus;
};

TEST_F(IoSlavesTest, DigitalBoardAtAnOddBitOffsetKeepsTheNeighbouringBits) {
  IOBoardInstance board(2001);
  unsigned short value = 0;
  EXPECT_EQ(board.SetDigitalOutput(0xFFFF), -1022) << "before Init";
  ASSERT_EQ(board.Init(), 0);
  ASSERT_EQ(m_slaves[0].out_offset % 8, 3u);
  // 3 bits below, 16 of the board and 5 above make three whole bytes. With the 0xA5 fill both
  // groups contain zeros, so a byte-wise write of 0xFFFF would change them.
  const uint32_t below = ecatGetBits(m_bus.Out(), m_slaves[0].out_offset - 3, 3);
  const uint32_t above = ecatGetBits(m_bus.Out(), m_slaves[0].out_offset + 16, 5);
  EXPECT_EQ(board.SetDigitalOutput(0xFFFF), 0);
  EXPECT_EQ(Out(0, 0, 16), 0xFFFFu);
  EXPECT_EQ(ecatGetBits(m_bus.Out(), m_slaves[0].out_offset - 3, 3), below);
  EXPECT_EQ(ecatGetBits(m_bus.Out(), m_slaves[0].out_offset + 16, 5), above);
  In(0, 0, 16, 0x1234);
  EXPECT_EQ(board.GetDigitalInput(value), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(IOBoardInstance(2999).Init(), -1009);
}

TEST_F(IoSlavesTest, AnalogChannelsSitWhereTheBoardTypeSays) {
  struct Case {
    int type;
    unsigned channel;
    uint32_t in_bit;
  };
  // At 16 bits a channel the bit is base + 16 * channel: types 0, 1, 3 and 4 start at 32, 0, 48
  // and 0, so channel 2 of type 3 is at 48 + 32 = 80.
  for (const Case& c : {Case{0, 2, 64}, Case{1, 2, 32}, Case{3, 2, 80}, Case{4, 1, 16}}) {
    AIBoardInstance ai(2201, c.type);
    ASSERT_EQ(ai.Init(), 0);
    In(2, c.in_bit, 16, 0xFFFE);
    short value = 0;
    EXPECT_TRUE(ai.ReadAnalogInput(c.channel, value));
    EXPECT_EQ(value, -2) << "type " << c.type;
    // Cleared so that the next type cannot find this value at a place it should not read.
    In(2, c.in_bit, 16, 0);
  }
  AIBoardInstance other(2201, 7);
  ASSERT_EQ(other.Init(), 0);
  short value = 0;
  EXPECT_FALSE(other.ReadAnalogInput(0, value));

  AOBoardInstance ao(2101, 0);
  EXPECT_FALSE(ao.SetAnalogOutput(0, 1));
  ASSERT_EQ(ao.Init(), 0);
  EXPECT_TRUE(ao.SetAnalogOutput(1, 4095));
  EXPECT_EQ(Out(1, 16 + 16, 16), 4095u) << "type 0: base 16, channel 1";
}

TEST_F(IoSlavesTest, GatewaysCopyWholeWordsAndCheckTheirSizes) {
  ProfinetIOInstance pio(4001);
  // Sizes are in bytes, inputs first: 128 and 256 bits make 16 and 32. This call has the inputs
  // wrong, the EtherNet/IP one below the outputs (128 bits are 16, not 32).
  EXPECT_EQ(pio.Init(32, 32), ProfinetIOInstance::kSizeMismatch) << "16 input bytes in the description";
  EthernetIpIOInstance eip(5001);
  EXPECT_EQ(eip.Init(16, 32), EthernetIpIOInstance::kSizeMismatch);
  EXPECT_EQ(ProfinetIOInstance(4999).Init(16, 32), -1009);
  ASSERT_EQ(pio.Init(16, 32), 0);
  for (int i = 0; i < 16; ++i) In(3, 8 * i, 8, static_cast<uint32_t>(i + 1));
  unsigned char bytes[16];
  // 0xEE marks the bytes GetPDI leaves alone. It copies whole 4-byte words and drops the rest, yet
  // returns 0: 10 bytes give two words, 3 give none.
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(pio.GetPDI(10, bytes), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], i + 1);
  EXPECT_EQ(bytes[8], 0xEE) << "10 bytes copy 8";
  std::memset(bytes, 0xEE, sizeof bytes);
  EXPECT_EQ(pio.GetPDI(3, bytes), 0);
  EXPECT_EQ(bytes[0], 0xEE) << "3 bytes copy nothing";
  unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(pio.SetPDO(8, out), 0);
  EXPECT_EQ(Out(3, 32, 32), 0x08070605u);
}

TEST_F(IoSlavesTest, SafetyPlcBoardsPlaceTheirWords) {
  DovraSPLCInstance dovra(3001);
  unsigned word = 0;
  // Unlike Init, the calls that move a word return 1 for success and 0 when nothing was done.
  EXPECT_EQ(dovra.GetSafetyInput(word), 0) << "before Init";
  ASSERT_EQ(dovra.Init(), 0);
  ASSERT_EQ(m_slaves[5].out_offset % 8, 4u);
  EXPECT_EQ(dovra.SetSafetyOutput(0x1FF), 1);
  EXPECT_EQ(Out(5, 0, 8), 0xFFu) << "8 safety outputs";
  EXPECT_EQ(dovra.SetExtendOutput(0xABCD), 1);
  EXPECT_EQ(Out(5, 8, 16), 0xABCDu) << "extension outputs at bit 8 of the area (bit 12 of the bytes)";
  In(5, 0, 32, 0x5678F00D);
  unsigned short ext = 0;
  EXPECT_EQ(dovra.GetSafetyInput(word), 1);
  EXPECT_EQ(word, 0xF00Du);
  EXPECT_EQ(dovra.GetExtendInput(ext), 1);
  EXPECT_EQ(ext, 0x5678);
  EXPECT_EQ(dovra.GetSafetyPlcVersion(), 0);

  DovraMiniSPLCInstance mini(3002);
  ASSERT_EQ(mini.Init(), 0);
  EXPECT_EQ(mini.SetExtendOutput(0xFFFF), 1);
  EXPECT_EQ(Out(6, 64, 32), 0x0000FFFFu) << "16 ones, then 16 zeros";

  DovraMiniV2SPLCInstance v2(3002);
  ASSERT_EQ(v2.Init(), 0);
  In(6, 256, 16, 0x0203);
  EXPECT_EQ(v2.GetSafetyPlcVersion(), 0x0203);
  EXPECT_EQ(v2.SetExtendOutput(1), 0);
  EXPECT_TRUE(v2.SetOnBoardDigitalOutput(0x00FF, 2));
  EXPECT_EQ(Out(6, 80 + 32, 16), 0x00FFu);
  EXPECT_TRUE(v2.SetOnBoardAnalogOuput(-1, 7));
  EXPECT_EQ(Out(6, 144 + 112, 16), 0xFFFFu);
  // Channel 8 would start at 144 + 128 = 272 and still fit the 288 output bits, so the refusal
  // comes from the channel count, not from the size of the area.
  EXPECT_FALSE(v2.SetOnBoardAnalogOuput(1, 8)) << "8 analog channels";

  ReeRSPLCInstace reer(3003);
  ASSERT_EQ(reer.Init(), 0);
  In(7, 32, 16, 0x00C3);
  EXPECT_EQ(reer.GetSafetyInput(word), 1);
  EXPECT_EQ(word, 0x00C3u);
  ext = 0x4242;
  const uint32_t before = Out(7, 0, 8);
  EXPECT_EQ(reer.GetExtendInput(ext), 0);
  EXPECT_EQ(ext, 0x4242) << "argument untouched";
  EXPECT_EQ(reer.SetExtendOutput(0xFFFF), 0);
  EXPECT_EQ(Out(7, 0, 8), before) << "image untouched";
}

TEST_F(IoSlavesTest, ForceSensorsDecodeRawCounts) {
  OptoForceSensorInstance opto(7001);
  ForceSensorInfo info;
  // Eight stale values: the failed call must leave them, and the good one must cut them to six.
  info.ft.assign(8, 9.0);
  EXPECT_EQ(opto.GetForceSensorInfo(info), -1022);
  EXPECT_EQ(info.ft.size(), 8u) << "untouched before Init";
  ASSERT_EQ(opto.Init(), 0);
  In(8, 0, 16, 0xFFFE);
  // Value i is a signed 16-bit count at bit 16 * i, so 80 is ft[5].
  In(8, 80, 16, 7);
  In(8, 0, 16, 0x0055, true);
  In(8, 16, 16, 0x0101, true);
  EXPECT_EQ(opto.GetForceSensorInfo(info), 0);
  ASSERT_EQ(info.ft.size(), 6u);
  EXPECT_EQ(info.ft[0], -2.0);
  EXPECT_EQ(info.ft[5], 7.0);
  EXPECT_EQ(info.status, 0x55u);
  EXPECT_EQ(info.counter, 0x101u);
  ForceSensorConf conf;
  // SetConfig sends the low 16 bits of words[1], all that the 16-bit output area holds.
  conf.words[1] = 0x12345678;
  EXPECT_EQ(opto.SetConfig(conf), 0);
  EXPECT_EQ(Out(8, 0, 16), 0x5678u);

  ATIForceSensorInstance ati(7002);
  ASSERT_EQ(ati.Init(), 0);
  ForceSensorInfo empty;
  // Here the values are signed 32-bit: bit 64 is ft[2], and the counter sits at 7 * 32 = 224.
  In(9, 64, 32, static_cast<uint32_t>(-70000));
  In(9, 224, 32, 99);
  EXPECT_EQ(ati.GetForceSensorInfo(empty), 0);
  ASSERT_EQ(empty.ft.size(), 6u);
  EXPECT_EQ(empty.ft[2], -70000.0);
  EXPECT_EQ(empty.counter, 99u);
  conf = ForceSensorConf();
  // Four different words show which two go out: words[2] and words[3] fill the 64 output bits.
  conf.words[0] = 0x11111111;
  conf.words[1] = 0x22222222;
  conf.words[2] = 0x33333333;
  conf.words[3] = 0x44444444;
  EXPECT_EQ(ati.SetConfig(conf), 0);
  EXPECT_EQ(Out(9, 0, 32), 0x33333333u);
  EXPECT_EQ(Out(9, 32, 32), 0x44444444u);
}

}  // namespace
