// The simulated master: network description, states, cyclic timing, virtual CiA 402
// drives, SDO objects and the fault hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ec_master.h"
#include "ec_sim.h"
#include "support/ethercat_rig.h"
#include "support/temp_root.h"

namespace {

using varnos::test::DriveSlave;
using varnos::test::EniSlave;
using varnos::test::SimBus;
using varnos::test::WriteEni;

// SetUp only writes the description. Each test starts the bus itself, because one needs it to stop
// at SAFEOP and another configures the master by hand with broken files. Index 0 of m_slaves is
// the drive, which the bit helpers below address, and index 1 is the digital board.
class SimMasterTest : public varnos::test::TempRootTest {
 protected:
  // A Tronix drive at 1001 and a digital board at 2001.
  void SetUp() override {
    m_slaves = {DriveSlave(1001, 0x2E1), EniSlave{2001, kEcSimProductDigitalIo}};
    m_slaves[1].in_bits = 16;
    m_slaves[1].out_bits = 16;
    WriteEni("bus.xml", m_slaves);
  }
  // Offsets are in bits from the start of the drive's own area. The tests read the status word at
  // 0, the actual position at 16, the velocity at 48 and the error code at 96.
  uint32_t InBits(uint32_t offset, uint32_t bits) const {
    return ecatGetBits(m_bus.In(), m_slaves[0].in_offset + offset, bits);
  }
  void OutBits(uint32_t offset, uint32_t bits, uint32_t value) {
    ecatSetBits(m_bus.Out(), m_slaves[0].out_offset + offset, bits, value);
  }
  uint16_t Status() const { return static_cast<uint16_t>(InBits(0, 16)); }
  // Writes the control word and runs the two cycles it takes to see the answer.
  uint16_t Command(uint16_t control_word) {
    OutBits(0, 16, control_word);
    m_bus.Cycles(2);
    // The mask keeps the bits that tell the CiA 402 states apart and drops the others, among them
    // bit 4, voltage enabled: 0x37 & 0x6F is 0x27, operation enabled.
    return Status() & 0x6F;
  }

  std::vector<EniSlave> m_slaves;
  SimBus m_bus;
};

TEST_F(SimMasterTest, DescriptionGivesSlavesAreasAndImages) {
  ASSERT_TRUE(m_bus.Start("bus.xml"));
  EXPECT_EQ(emGetNumConfiguredSlaves(0), 2u);
  EXPECT_EQ(emGetNumConnectedSlaves(0), 2u);
  EC_T_CFG_SLAVE_INFO info;
  ASSERT_EQ(emGetCfgSlaveInfo(0, EC_TRUE, 2001, &info), EC_E_NOERROR);
  EXPECT_EQ(info.dwProductCode, kEcSimProductDigitalIo);
  EXPECT_EQ(info.dwVendorId, 0xABCu);  // "#x" hexadecimal in the file
  EXPECT_EQ(info.dwPdOffsIn, m_slaves[1].in_offset);
  EXPECT_EQ(info.dwPdSizeOut, 16u);
  EXPECT_EQ(emGetCfgSlaveInfo(0, EC_TRUE, 2002, &info), EC_E_NOTFOUND);
  EXPECT_NE(m_bus.In(), nullptr);
  EXPECT_EQ(emGetMasterState(0), eEcatState_OP);
}

TEST_F(SimMasterTest, BadDescriptionsAreRefusedAndLeaveTheMasterUnconfigured) {
  const std::string good = [] {
    std::ifstream in("bus.xml");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  // Changes the first occurrence only, and `good` itself stays intact, so each case differs from a
  // valid file in one respect. `from` must occur in the file: otherwise find gives npos and
  // replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not xml", "<EtherCATConfig><Config>"},
      {"no image sizes",
       [&] {
         std::string t = replaced("<ProcessImage>", "<Other>");
         return t.replace(t.find("</ProcessImage>"), std::strlen("</ProcessImage>"), "</Other>");
       }()},
      {"area beyond the image", replaced("<BitLength>160</BitLength>", "<BitLength>99999</BitLength>")},
      {"station twice", replaced("<PhysAddr>2001</PhysAddr>", "<PhysAddr>1001</PhysAddr>")},
      {"no station", replaced("<PhysAddr>2001</PhysAddr>", "")},
      {"bad number", replaced("<BitStart>0</BitStart>", "<BitStart>#xZZ</BitStart>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The loop initialises instance 0 anew for each case, so the master of the case before has to
    // go first.
    ecatSimReset();
    std::ofstream("bad.xml") << c.second;
    EC_T_LINK_PARMS_I8254X link{};
    link.linkParms.dwSignature = EC_LINK_PARMS_SIGNATURE_I8254X;
    EC_T_INIT_MASTER_PARMS parms{};
    parms.dwSignature = EC_INIT_MASTER_PARMS_SIGNATURE;
    parms.pLinkParms = &link.linkParms;
    ASSERT_EQ(emInitMaster(0, &parms), EC_E_NOERROR);
    char name[] = "bad.xml";
    // The length passed leaves out the closing zero of the name.
    EXPECT_EQ(emConfigureMaster(0, eCnfType_Filename, reinterpret_cast<EC_T_BYTE*>(name), sizeof name - 1),
              EC_E_CFGFILENOTFOUND);
    EXPECT_EQ(emGetNumConfiguredSlaves(0), 0u);
    // A refused file must leave nothing behind that could be brought to OP.
    EXPECT_EQ(emSetMasterState(0, 1000, eEcatState_OP), EC_E_NOTREADY);
  }
}

TEST_F(SimMasterTest, TargetWrittenInCycleKIsTheActualPositionInCycleKPlus2) {
  ASSERT_TRUE(m_bus.Start("bus.xml"));
  // The mode lies 18 bytes, or 144 bits, into the drive's outputs. Command rewrites only the first
  // 16 bits, so the mode stays set through all the cycles below.
  OutBits(18 * 8, 8, 8);  // cyclic synchronous position
  EXPECT_EQ(Command(0x00), 0x40) << "a new drive leaves not-ready by itself";
  EXPECT_EQ(Command(0x06), 0x21);
  EXPECT_EQ(Command(0x07), 0x23);
  EXPECT_EQ(Command(0x0F), 0x27);
  // Round 0 writes 1000: after one cycle the input image does not show it yet, after the second it
  // does. Round 1 does the same with 2000. The target grows by 1000 in every round, so the
  // expected velocity is the same each time, 500000.
  for (int k = 0; k < 20; ++k) {
    const int32_t target = 1000 * (k + 1);
    OutBits(16, 32, static_cast<uint32_t>(target));  // written by the application in cycle k
    m_bus.Cycle();                                   // k+1: sent to the drive
    EXPECT_NE(static_cast<int32_t>(InBits(16, 32)), target) << k;
    m_bus.Cycle();  // k+2: the answer is in the input image
    EXPECT_EQ(static_cast<int32_t>(InBits(16, 32)), target) << k;
    EXPECT_EQ(static_cast<int32_t>(InBits(48, 32)), 1000 * 1000000 / 2000) << "velocity of 1000 counts per cycle";
  }
}

TEST_F(SimMasterTest, DriveStateMachineFollowsTheControlWord) {
  ASSERT_TRUE(m_bus.Start("bus.xml"));
  struct Step {
    uint16_t control_word;
    uint16_t state;
  };
  // A Command shows one transition at most: from 0x21, the first 0x0F shows switched on (0x23) and
  // only the second shows operation enabled (0x27). 0x07 at the start changes nothing, because the
  // drive must be made ready with 0x06 first. 0x02 is a quick stop, which gives 0x07 from
  // operation enabled but 0x40 from ready.
  const Step steps[] = {{0x00, 0x40}, {0x07, 0x40}, {0x06, 0x21}, {0x0F, 0x23}, {0x0F, 0x27}, {0x02, 0x07},
                        {0x0F, 0x27}, {0x06, 0x21}, {0x07, 0x23}, {0x00, 0x40}, {0x06, 0x21}, {0x02, 0x40}};
  for (const Step& s : steps) EXPECT_EQ(Command(s.control_word), s.state) << std::hex << s.control_word;
  // Read from the whole status word, since Command masks this bit out.
  EXPECT_NE(Status() & 0x10, 0) << "voltage enabled";

  ecatSimDriveFault(1001, 0x1234);
  EXPECT_EQ(Command(0x06), 0x08);
  EXPECT_EQ(InBits(96, 16), 0x1234u);
  EXPECT_EQ(Command(0x06), 0x08) << "no reset edge";
  // 0x86 is 0x06 with bit 7 added; the command before it had that bit clear, which makes this an
  // edge.
  EXPECT_EQ(Command(0x86), 0x40) << "rising edge of bit 7 resets the fault";
  EXPECT_EQ(InBits(96, 16), 0u);

  ecatSimDriveSto(1001, true, 0x7091);
  EXPECT_EQ(Command(0x06), 0x08);
  EXPECT_EQ(Command(0x86), 0x08) << "no reset while safe torque off is on";
  ecatSimDriveSto(1001, false, 0);
  // The fault outlasts safe torque off. Bit 7 is still set from the failed reset, so this 0x06 has
  // to clear it before the next 0x86 can count as a new edge.
  EXPECT_EQ(Command(0x06), 0x08);
  EXPECT_EQ(Command(0x86), 0x40);
}

TEST_F(SimMasterTest, LostFramesKeepTheInputsAndAreReported) {
  ASSERT_TRUE(m_bus.Start("bus.xml"));
  // The new input is set before the frames are lost, so the 0 read after two failed cycles is the
  // old image being kept. Two good cycles then bring 0xBEEF in.
  ASSERT_TRUE(ecatSimWriteInput(2001, 1, 0, 16, 0xBEEF));
  ecatSimLoseFrames(2);
  EXPECT_FALSE(m_bus.Cycle());
  EXPECT_FALSE(m_bus.Cycle());
  EXPECT_EQ(ecatGetBits(m_bus.In(), m_slaves[1].in_offset, 16), 0u);
  EXPECT_TRUE(m_bus.Cycle());
  EXPECT_TRUE(m_bus.Cycle());
  EXPECT_EQ(ecatGetBits(m_bus.In(), m_slaves[1].in_offset, 16), 0xBEEFu);
}

struct Notifications {
  int all = 0;
  int not_all = 0;
  static EC_T_DWORD Callback(EC_T_DWORD code, EC_T_NOTIFYPARMS* parms) {
    // pCallerData is the pointer given to emRegisterClient, so the counters must live until the
    // client is unregistered.
    auto* self = static_cast<Notifications*>(parms->pCallerData);
    if (code == EC_NOTIFY_ALL_DEVICES_OPERATIONAL) ++self->all;
    if (code == EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL) ++self->not_all;
    return 0;
  }
};

TEST_F(SimMasterTest, MissingSlaveAndRefusedStateAreSeenByTheApplication) {
  // Started in SAFEOP so that the step to OP happens after the client is registered and can be
  // counted.
  ASSERT_TRUE(m_bus.Start("bus.xml", eEcatState_SAFEOP));
  Notifications seen;
  EC_T_REGISTERRESULTS registered{};
  ASSERT_EQ(emRegisterClient(0, &Notifications::Callback, &seen, &registered), EC_E_NOERROR);

  ecatSimRefuseState(eEcatState_OP, true);
  EXPECT_EQ(emSetMasterState(0, 15000, eEcatState_OP), EC_E_TIMEOUT);
  EXPECT_EQ(emGetMasterState(0), eEcatState_SAFEOP);
  ecatSimRefuseState(eEcatState_OP, false);
  ASSERT_EQ(emSetMasterState(0, 15000, eEcatState_OP), EC_E_NOERROR);
  EXPECT_EQ(seen.all, 1);

  ecatSimSetSlaveMissing(2001, true);
  m_bus.Cycle();
  EXPECT_EQ(seen.not_all, 1);
  EXPECT_EQ(emGetNumConnectedSlaves(0), 1u);
  EC_T_BUS_SLAVE_INFO bus;
  EXPECT_NE(emGetBusSlaveInfo(0, EC_TRUE, 2001, &bus), EC_E_NOERROR);
  ecatSimSetSlaveMissing(2001, false);
  m_bus.Cycle();
  // The slave's return is notified without another emSetMasterState: the count goes from 1 to 2
  // after one cycle.
  EXPECT_EQ(seen.all, 2);
  EXPECT_EQ(emUnregisterClient(0, registered.dwClntId), EC_E_NOERROR);
}

TEST_F(SimMasterTest, SdoObjectsOfTheDriveFamilies) {
  ASSERT_TRUE(m_bus.Start("bus.xml"));
  EC_T_CFG_SLAVE_INFO info;
  // The SDO calls take the slave's id, not its station address, so it is looked up first. The
  // ecatSim hooks further down take the station address 1001.
  ASSERT_EQ(emGetCfgSlaveInfo(0, EC_TRUE, 1001, &info), EC_E_NOERROR);
  EC_T_BYTE mode = 8;
  ASSERT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x6060, 0, &mode, 1, 5000, 0), EC_E_NOERROR);
  EC_T_BYTE display = 0;
  EC_T_DWORD got = 0;
  // The mode is written to 0x6060 and read back from 0x6061, the object that displays it.
  ASSERT_EQ(emCoeSdoUpload(0, info.dwSlaveId, 0x6061, 0, &display, 1, &got, 5000, 0), EC_E_NOERROR);
  EXPECT_EQ(display, 8);
  EXPECT_EQ(got, 1u);
  EC_T_BYTE two[2] = {2, 0};
  EXPECT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x60C0, 0, two, 2, 1000, 0), EC_E_NOERROR) << "Tronix object";
  // The same object and data as before with one byte instead of two: the size has to match the
  // object's.
  EXPECT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x60C0, 0, two, 1, 1000, 0), EC_E_INVALIDSIZE);
  EXPECT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x4D01, 0, two, 2, 1000, 0), EC_E_INVALIDINDEX)
      << "a Panasonic object on a Tronix drive";
  // The refusal is set for one object of one station; the download that succeeded above now fails
  // with a slave error.
  ecatSimSdoRefuse(1001, 0x60C0, 0, true);
  EXPECT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x60C0, 0, two, 2, 1000, 0), EC_E_SLAVE_ERROR);
  EC_T_BYTE one = 1;
  // An accepted write of 1 to 0x215A is counted by the drive as one encoder reset.
  EXPECT_EQ(emCoeSdoDownload(0, info.dwSlaveId, 0x215A, 0, &one, 1, 1000, 0), EC_E_NOERROR);
  EXPECT_EQ(ecatSimDriveEncoderResets(1001), 1u);
}

}  // namespace
