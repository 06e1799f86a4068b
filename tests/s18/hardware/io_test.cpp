// Digital, analog and safety I/O between the component's ports and the bus.
#include <gtest/gtest.h>

#include <cmath>
#include <rtt/InputPort.hpp>
#include <rtt/OutputPort.hpp>
#include <vector>

#include "database/logic/param_set.h"
#include "ec_sim.h"
#include "support/ethercat_rig.h"
#include "support/hardware_rig.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::EniSlave;
using varnos::test::HardwareRig;
using varnos::test::RigOptions;

// Checks the I/O paths from both ends: values go in at the component's ports or straight into the
// simulated slaves, some cycles run, and the other end is read. Bus writes the network description
// that a test names in its options, so it has to run before the rig is built. The conversion test
// starts no bus and calls the scaling functions directly, with parameters put into the rig's
// variables. The last test uses a default rig, where the word layout shifts because no safety PLC
// takes the first place.
class HardwareIoTest : public varnos::test::TeachDbTest {
 protected:
  // Four drives, the safety PLC board at 2001 and digital boards after it.
  static std::string Bus(uint32_t plc_product, uint32_t plc_revision, uint32_t plc_in, uint32_t plc_out, int boards) {
    std::vector<EniSlave> slaves;
    for (uint16_t s = 1001; s <= 1004; ++s) slaves.push_back(varnos::test::DriveSlave(s, 0x123));
    EniSlave plc{2001, plc_product};
    plc.revision = plc_revision;
    plc.in_bits = plc_in;
    plc.out_bits = plc_out;
    slaves.push_back(plc);
    // The count includes the PLC, so 3 adds boards at 2002 and 2003, and 1 adds none.
    for (int k = 1; k < boards; ++k) {
      EniSlave board{static_cast<uint16_t>(2001 + k), kEcSimProductDigitalIo};
      board.in_bits = board.out_bits = 16;
      slaves.push_back(board);
    }
    varnos::test::WriteEni("io_bus.xml", slaves);
    return "io_bus.xml";
  }
};

TEST_F(HardwareIoTest, ExtensionWordThenOneWordPerBoard) {
  RigOptions options;
  // The PLC's 32 inputs are 16 safety bits followed by the 16-bit extension word. Its 24 outputs
  // are 8 safety bits followed by the extension word, which is why that word is read back at bit
  // offset 8.
  options.eni = Bus(kEcSimProductSafetyPlc, 1, 32, 24, 3);
  options.io_boards = 3;
  options.safe_plc_type = 1;
  options.safe_plc_enable = true;
  HardwareRig rig(options);
  RTT::OutputPort<std::vector<bool>> outputs;
  RTT::InputPort<std::vector<bool>> inputs;
  RTT::OutputPort<std::vector<bool>> safety_out;
  RTT::InputPort<std::vector<bool>> safety_in;
  outputs.connectTo(rig.hw->getPort("DO_port"));
  rig.hw->getPort("DI_port")->connectTo(&inputs);
  safety_out.connectTo(rig.hw->getPort("safety_DO_port"));
  rig.hw->getPort("safety_DI_port")->connectTo(&safety_in);
  ASSERT_EQ(rig.StartAndInit(), 0);

  std::vector<bool> bits(96, false);
  auto set_word = [&](int word, uint16_t value) {
    // The lowest bit goes first: word 4 starts at index 64, so 0xB002 sets indices 65, 76, 77 and
    // 79.
    for (int j = 0; j < 16; ++j) bits[16 * word + j] = ((value >> j) & 1) != 0;
  };
  set_word(0, 0xA001);
  set_word(4, 0xB002);
  set_word(5, 0xC003);
  outputs.write(bits);
  std::vector<bool> safety(32, false);
  // Bits 0 and 7 make 1 + 128 = 0x81 in the PLC's first output byte.
  safety[0] = safety[7] = true;
  safety_out.write(safety);
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, 0x8001));
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 16, 16, 0x1111));
  ASSERT_TRUE(ecatSimWriteInput(2002, 1, 0, 16, 0x2222));
  ASSERT_TRUE(ecatSimWriteInput(2003, 1, 0, 16, 0x3333));
  rig.WaitCycles(5);
  uint32_t word = 0;
  ASSERT_TRUE(ecatSimReadOutput(2001, 1, 8, 16, &word));
  EXPECT_EQ(word, 0xA001u) << "bits 0..15 to the extension";
  ASSERT_TRUE(ecatSimReadOutput(2002, 1, 0, 16, &word));
  EXPECT_EQ(word, 0xB002u) << "bits 64..79 to the first board";
  ASSERT_TRUE(ecatSimReadOutput(2003, 1, 0, 16, &word));
  EXPECT_EQ(word, 0xC003u) << "bits 80..95 to the second";
  ASSERT_TRUE(ecatSimReadOutput(2001, 1, 0, 8, &word));
  EXPECT_EQ(word, 0x81u) << "safety outputs";

  std::vector<bool> in;
  // With false as second argument, a read without new data leaves the vector alone, so the loop
  // ends with the newest sample in it.
  while (inputs.read(in, false) == RTT::NewData) {
  }
  ASSERT_EQ(in.size(), 96u) << "(3 - 1) x 16 + 64";
  auto word_of = [&](int w) {
    uint16_t v = 0;
    for (int j = 0; j < 16; ++j) v |= in[16 * w + j] ? (1u << j) : 0;
    return v;
  };
  EXPECT_EQ(word_of(0), 0x1111);
  EXPECT_EQ(word_of(1), 0);
  EXPECT_EQ(word_of(4), 0x2222);
  EXPECT_EQ(word_of(5), 0x3333);
  std::vector<bool> safety_bits;
  while (safety_in.read(safety_bits, false) == RTT::NewData) {
  }
  // The port has 32 entries although the PLC supplies 16 safety inputs here; 0x8001 sets entries 0
  // and 15.
  ASSERT_EQ(safety_bits.size(), 32u);
  EXPECT_TRUE(safety_bits[0]);
  EXPECT_TRUE(safety_bits[15]);
  EXPECT_FALSE(safety_bits[1]);
  EXPECT_TRUE(rig.hw->ManualSetSafetyOutput(0x02));
}

TEST_F(HardwareIoTest, MiniBoardRevisionDecidesItsVersion) {
  {
    RigOptions options;
    options.eni = Bus(kEcSimProductMiniPlc, 1, 288, 288, 1);
    options.safe_plc_type = 2;
    options.safe_plc_enable = true;
    HardwareRig rig(options);
    ASSERT_TRUE(rig.Start());
    // The description still says revision 1 while the slave on the bus now reports 2. The change
    // is made before InitHardware, which refuses the board and leaves its alarm code. The block
    // ends this rig before the next one is built.
    ecatSimSetBusRevision(2001, 2);
    rig.Resume();
    EXPECT_EQ(rig.hw->InitHardware(), HardwareComponent::kBadArgument);
    EXPECT_EQ(RTT::Attribute<std::string>(rig.hw->getAttribute("error_code")).get(), "38025");
  }
  RigOptions options;
  options.eni = Bus(kEcSimProductMiniPlc, 1, 288, 288, 1);
  options.safe_plc_type = 2;
  options.safe_plc_enable = true;
  HardwareRig rig(options);
  ASSERT_EQ(rig.StartAndInit(), 0);
  EXPECT_TRUE(RTT::Attribute<bool>(rig.hw->getAttribute("is_qtn4")).get());
  // The input word at bit 256 is what GetSafetyPlcVersion returns later.
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 256, 16, 0x0102));
  // Modules announced by safety inputs 13 (digital 0), 15 (analog 1) and 16 (digital 1).
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 32, (1u << 13) | (1u << 15) | (1u << 16)));
  // Analog inputs take 16 bits each from bit 128, so channel 5 starts at 128 + 80 = 208. The full
  // count of 4095 reads as 9.95 V, not 10.
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 128 + 16 * 5, 16, 4095));
  rig.WaitCycles(5);
  EXPECT_EQ(rig.hw->GetSafetyPlcVersion(), 0x0102);
  // Digital modules are listed by their own number and analog ones with 10 added, so analog module
  // 1 appears as 11. The second list keeps the digital modules alone.
  EXPECT_EQ(rig.hw->GetActivatedIOBoard(), (std::vector<int>{0, 11, 1}));
  EXPECT_EQ(rig.hw->GetActivatedDIOBoard(), (std::vector<int>{0, 1}));
  RTT::InputPort<std::vector<double>> analog;
  rig.hw->getPort("AI_port")->connectTo(&analog);
  rig.WaitCycles(3);
  std::vector<double> values;
  ASSERT_EQ(analog.read(values), RTT::NewData);
  ASSERT_GE(values.size(), 8u);
  EXPECT_NEAR(values[5], 9.95, 1e-9) << "module 1, channel 5, voltage";
  EXPECT_EQ(values[0], 0.0) << "module 0 absent";
  // The twelve entries not named are zero. Entries 0 and 3 hold 1 and give 1 + 8 = 9, while the 2
  // in entry 1 sets no bit.
  int types[16] = {1, 2, 0, 1};
  rig.hw->SetQTN4MiniAIOSignalType(types);
  rig.WaitCycles(3);
  uint32_t mask = 0;
  ASSERT_TRUE(ecatSimReadOutput(2001, 1, 64, 16, &mask));
  EXPECT_EQ(mask, 0x9u) << "only entries of exactly 1";
}

TEST_F(HardwareIoTest, AnalogScalingAndClamping) {
  HardwareRig rig;
  varnos::test::AddScalar(rig.variables, "ANALOG_IO_ENABLE", kTypeBool, 1);
  varnos::test::AddScalar(rig.variables, "ANALOG_OUTPUT_CHANNEL_NUM", kTypeInt, 4);
  varnos::test::AddScalar(rig.variables, "ANALOG_INPUT_CHANNEL_NUM", kTypeInt, 20);
  // The rig is not started: the conversions need these variables and the two calls below, but no
  // bus.
  varnos::test::AddScalar(rig.variables, "ANALOG_BOARD_TYPE", kTypeInt, 1);
  {
    varnos::test::LogCapture log;
    rig.hw->GetEctAIOParaFromDB();
    rig.hw->SetEctAIOPara();
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "ANALOG_INPUT_CHANNEL_NUM > 16, set it to 16"), 1);
  }
  EXPECT_EQ(rig.hw->AnalogPara().input_channels, 16);
  EXPECT_TRUE(rig.hw->AnalogPara().inputs_enabled);
  struct Case {
    double volts;
    int board;
    uint16_t count;
  };
  // Full scale is 4095 on board 0 and 32767 on board 1. Fractions are cut off, as 5 V gives 2047.5
  // and so 2047, and voltages outside the range are held at its ends: -2 V gives 0 and 10.1 V
  // gives 4095.
  const Case cases[] = {{10.0, 0, 4095}, {10.0, 1, 32767}, {-2.0, 1, 0}, {10.00000000005, 0, 4095},
                        {10.1, 0, 4095}, {5.0, 0, 2047},   {0.0, 1, 0}};
  for (const Case& c : cases) {
    // No case expects 1234, so a call that failed to write the count would show.
    uint16_t count = 1234;
    rig.hw->Voltage2Analogvalue(c.volts, count, c.board);
    EXPECT_EQ(count, c.count) << c.volts << " V on board " << c.board;
  }
  uint16_t count = 1;
  // An unknown board number hands the voltage back unchanged, so the return value alone does not
  // tell that nothing was converted.
  EXPECT_DOUBLE_EQ(rig.hw->Voltage2Analogvalue(3.0, count, 7), 3.0);
  EXPECT_EQ(count, 1) << "another board leaves the count";
  rig.hw->Electricity2Analogvalue(25.0, count);
  EXPECT_EQ(count, 4095);
  int16_t raw = 4095;
  // The two current conversions do not undo each other: 25.0 became 4095 above, and 4095 reads
  // back as 27.5.
  EXPECT_NEAR(rig.hw->Analogvalue2Electricity(raw), 27.5, 1e-12);
  // An unknown type gives NaN, which compares unequal even to itself, so callers need isnan to
  // notice it.
  EXPECT_TRUE(std::isnan(rig.hw->Analogvalue2Voltage(raw, 5)));

  rc::params::SetInt(*rig.variables.GetMemberPtr("ANALOG_INPUT_CHANNEL_NUM"), 0);
  // Reading the parameters again is enough to disable the inputs; SetEctAIOPara is not called a
  // second time.
  rig.hw->GetEctAIOParaFromDB();
  EXPECT_FALSE(rig.hw->AnalogPara().inputs_enabled) << "a count of 0 disables the inputs";
}

TEST_F(HardwareIoTest, SafetyOperationsWithoutASafetyPlc) {
  HardwareRig rig;
  ASSERT_EQ(rig.StartAndInit(), 0);
  varnos::test::LogCapture log;
  EXPECT_FALSE(rig.hw->ManualSetSafetyOutput(1));
  EXPECT_EQ(rig.hw->GetSafetyPlcVersion(), 0);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Error safety plc instance is empty, get safety plc version failed !"), 1);
  // The refused output must not also log a failed PLC read.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Get Safety PLC output failed"), 0);
  EXPECT_EQ(rig.hw->GetSlaveBridgeDI(), 0);
  rig.hw->OutputFSInfo();  // no sensor: nothing

  // Without a safety PLC the first digital board takes word 0.
  RTT::InputPort<std::vector<bool>> inputs;
  rig.hw->getPort("DI_port")->connectTo(&inputs);
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, 0x0005));
  rig.WaitCycles(4);
  std::vector<bool> in;
  ASSERT_EQ(inputs.read(in), RTT::NewData);
  // The size follows the same formula as with more boards: (1 - 1) x 16 + 64. The value 0x0005
  // written above sets inputs 0 and 2.
  ASSERT_EQ(in.size(), 64u) << "one board: 64 inputs";
  EXPECT_TRUE(in[0]);
  EXPECT_FALSE(in[1]);
  EXPECT_TRUE(in[2]);
}

}  // namespace
