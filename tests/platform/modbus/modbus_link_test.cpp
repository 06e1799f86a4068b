// Master and slave of the Modbus layer talking over loopback.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "modbus_test_util.h"

namespace {

using namespace modbus_test;

// Connects the eMBM master calls to the eMBS slave calls within one process and checks both the
// data that crosses and the error code a failure turns into. Most tests use ModbusLinkTest, which
// starts a PolledSlave and connects m_master to its port; the slave's callbacks work on the shared
// Tables object, which tests fill under its mutex. The other tests make their own handles to cover
// a silent peer, a refused connection, failed slave set-up and the shutdown of the whole layer.
const USHORT kShortTimeoutMs = 200;

class ModbusLinkTest : public ::testing::Test {
 protected:
  // Tables is shared by the whole process and would carry values over from an earlier test, so it
  // is reset before a slave can serve from it. The slave has to exist before the connect because
  // the port comes from it.
  void SetUp() override {
    Tables::Get().Reset();
    m_slave.reset(new PolledSlave());
    ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&m_master));
    ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(m_master, 1000));
    ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(m_master, kLoopback, m_slave->Port()));
  }
  void TearDown() override {
    // The result is not checked: a test that stopped at a failed ASSERT can leave a null or
    // already closed handle here.
    eMBMClose(m_master);
    m_slave.reset();
  }

  std::unique_ptr<PolledSlave> m_slave;
  xMBMHandle m_master = nullptr;
};

TEST_F(ModbusLinkTest, CoilsAndRegistersTravelThroughTheCallbacks) {
  Tables& t = Tables::Get();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.discretes[0] = t.discretes[2] = t.discretes[9] = true;
    t.input[0] = 0x1234;
    t.input[7] = 0xBEEF;
  }
  ASSERT_EQ(MB_ENOERR, eMBMWriteSingleCoil(m_master, kUnit, 5, TRUE));
  ASSERT_EQ(MB_ENOERR, eMBMWriteSingleCoil(m_master, kUnit, 15, TRUE));
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Goes through the whole table, so a write that also touched a neighbouring coil would show
    // up.
    for (int k = 0; k < Tables::kPoints; ++k) EXPECT_EQ(k == 5 || k == 15, t.coils[k]) << "coil " << k;
  }

  // Read back 11 coils from 5: coil 5 in bit 0 of the first byte, the rest of the
  // second byte's unused bits zero.
  UBYTE coils[2] = {0xFF, 0xFF};
  ASSERT_EQ(MB_ENOERR, eMBMReadCoils(m_master, kUnit, 5, 11, coils));
  EXPECT_EQ(0x01, coils[0]);
  EXPECT_EQ(0x04, coils[1]) << "coil 15 is point 10: bit 2 of the second byte";

  ASSERT_EQ(MB_ENOERR, eMBMWriteSingleCoil(m_master, kUnit, 5, FALSE));
  ASSERT_EQ(MB_ENOERR, eMBMReadCoils(m_master, kUnit, 0, 16, coils));
  EXPECT_EQ(0x00, coils[0]);
  // Coil 15 is bit 7 of the second byte, 0x80. Coil 5 was the only one set in the first byte, so
  // switching it off leaves 0x00 there.
  EXPECT_EQ(0x80, coils[1]);

  // Filled with ones so that the six unused bits of the second byte are seen to be cleared by the
  // read.
  UBYTE inputs[2] = {0xFF, 0xFF};
  ASSERT_EQ(MB_ENOERR, eMBMReadDiscreteInputs(m_master, kUnit, Tables::kDiscreteBase, 10, inputs));
  // Points 0 and 2 give 1 + 4 = 0x05; point 9 is bit 1 of the second byte, 0x02.
  EXPECT_EQ(0x05, inputs[0]);
  EXPECT_EQ(0x02, inputs[1]);

  const USHORT written[3] = {0xABCD, 0x0001, 0xFFFF};
  ASSERT_EQ(MB_ENOERR, eMBMWriteMultipleRegisters(m_master, kUnit, 1, 3, written));
  USHORT holding[8] = {};
  ASSERT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 8, holding));
  // The write began at register 1, so the three values sit at 1..3 and both neighbours keep their
  // zero.
  const USHORT expected[8] = {0, 0xABCD, 0x0001, 0xFFFF, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(expected[k], holding[k]) << "register " << k;

  USHORT input[8] = {};
  ASSERT_EQ(MB_ENOERR, eMBMReadInputRegisters(m_master, kUnit, 0, 8, input));
  EXPECT_EQ(0x1234, input[0]);
  EXPECT_EQ(0xBEEF, input[7]);
}

// The exception code a slave sends comes back as the return value of the master's call. This
// differs from a time-out, so a caller can tell a refused request from a missing slave.
TEST_F(ModbusLinkTest, ExceptionsOfTheCallbacksReachTheMaster) {
  USHORT regs[8] = {};
  UBYTE bits[4] = {};
  EXPECT_EQ(MB_EX_ILLEGAL_DATA_ADDRESS, eMBMReadHoldingRegisters(m_master, kUnit, 7, 2, regs));
  EXPECT_EQ(MB_EX_ILLEGAL_DATA_ADDRESS, eMBMReadDiscreteInputs(m_master, kUnit, 255, 1, bits));
  // kPoints is the first index past the coil table.
  EXPECT_EQ(MB_EX_ILLEGAL_DATA_ADDRESS, eMBMWriteSingleCoil(m_master, kUnit, Tables::kPoints, TRUE));
  {
    std::lock_guard<std::mutex> lock(Tables::Get().mutex);
    // Set under the mutex because the callbacks run while the slave is being polled. The read that
    // ends the test uses the input table and so does not depend on this flag.
    Tables::Get().throw_from_holding = true;
  }
  EXPECT_EQ(MB_EX_SLAVE_DEVICE_FAILURE, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs))
      << "a callback that throws is a device failure, not a dead slave";
  // The slave keeps serving.
  EXPECT_EQ(MB_ENOERR, eMBMReadInputRegisters(m_master, kUnit, 0, 1, regs));
}

TEST_F(ModbusLinkTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // Both buffers are larger than the refused counts need: 2001 bits fit in 251 bytes and 126
  // registers in 128 entries. The counts are therefore refused for the protocol's limits of 2000
  // bits, 125 registers read and 123 registers written.
  UBYTE bits[256] = {};
  USHORT regs[128] = {};
  EXPECT_EQ(MB_EINVAL, eMBMReadCoils(m_master, kUnit, 0, 0, bits));
  EXPECT_EQ(MB_EINVAL, eMBMReadCoils(m_master, kUnit, 0, 2001, bits));
  EXPECT_EQ(MB_EINVAL, eMBMReadCoils(m_master, kUnit, 0xFFFF, 2, bits)) << "range past address 65535";
  EXPECT_EQ(MB_EINVAL, eMBMReadCoils(m_master, kUnit, 0, 8, nullptr));
  EXPECT_EQ(MB_EINVAL, eMBMReadHoldingRegisters(m_master, kUnit, 0, 126, regs));
  EXPECT_EQ(MB_EINVAL, eMBMReadInputRegisters(m_master, kUnit, 0, 0, regs));
  EXPECT_EQ(MB_EINVAL, eMBMWriteMultipleRegisters(m_master, kUnit, 0, 124, regs));
  EXPECT_EQ(MB_EINVAL, eMBMWriteMultipleRegisters(m_master, kUnit, 0, 3, nullptr));
  EXPECT_EQ(MB_EINVAL, eMBMReadHoldingRegisters(m_master, 250, 0, 1, regs)) << "248..254 are no unit ids";
  EXPECT_EQ(MB_EINVAL, eMBMSetSlaveTimeout(m_master, 0));
  // The count starts at the reset in SetUp, so it also shows that connecting alone runs no
  // callback.
  EXPECT_EQ(0, Tables::Get().calls) << "nothing reached the slave";

  // A second connect is refused for the state of the handle, not for its arguments, and must leave
  // the open connection untouched.
  EXPECT_EQ(MB_EILLSTATE, eMBMTCPConnect(m_master, kLoopback, m_slave->Port())) << "connected already";
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs)) << "the link is still fine";
}

TEST_F(ModbusLinkTest, ClosedAndMadeUpHandlesAreRefused) {
  xMBMHandle closed = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&closed));
  // The handle is passed by value, so the variable keeps its old value after the close and the
  // layer itself has to recognise it as stale.
  ASSERT_EQ(MB_ENOERR, eMBMClose(closed));
  USHORT regs[1];
  EXPECT_EQ(MB_EINVAL, eMBMReadHoldingRegisters(closed, kUnit, 0, 1, regs));
  EXPECT_EQ(MB_EINVAL, eMBMClose(closed)) << "a second close";
  EXPECT_EQ(MB_EINVAL, eMBMTCPDisconnect(nullptr));
  EXPECT_EQ(MB_EINVAL, eMBMTCPInit(nullptr));
  // The two handle types convert into each other here without a cast, so the compiler does not
  // catch a mix-up and the check has to happen at run time.
  EXPECT_EQ(MB_EINVAL, eMBSPoll(m_master)) << "a master handle is no slave handle";
  EXPECT_EQ(MB_EINVAL, eMBMClose(m_slave->Handle())) << "a slave handle is no master handle";
  // Shows that none of the refused calls, the close with the slave's handle included, disturbed
  // the live pair.
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs));
}

TEST_F(ModbusLinkTest, RequestsForAnotherUnitAreNotAnswered) {
  USHORT regs[1];
  // The next call is meant to run into the time-out, so the fixture's 1000 ms is cut to 200 ms.
  EXPECT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(m_master, kShortTimeoutMs));
  // A time-out does not take the link down: the two reads that follow succeed over the same
  // connection.
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(m_master, kUnit + 1, 0, 1, regs));
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, 255, 0, 1, regs)) << "255: whichever unit listens";
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs));
}

TEST_F(ModbusLinkTest, DroppedLinkReadsAsTimeOutAndCanBeRestored) {
  USHORT regs[1];
  ASSERT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs));
  // Copied now because m_slave is replaced further down.
  const uint16_t port = m_slave->Port();
  // The close must also release the port. The replacement slave below is constructed on that port
  // before reset destroys the old object.
  m_slave->Close();  // the slave's end of the connection goes away

  // A lost connection gives the same code as a silent slave, so a caller has one result to test
  // for.
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs));
  EXPECT_EQ(MB_ETIMEDOUT, eMBMWriteSingleCoil(m_master, kUnit, 0, TRUE)) << "the link stays down";

  // A poll loop's restore: disconnect, close, init, connect to the slave back on its port.
  m_slave.reset(new PolledSlave(port));
  EXPECT_EQ(MB_ENOERR, eMBMTCPDisconnect(m_master));
  EXPECT_EQ(MB_ENOERR, eMBMClose(m_master));
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&m_master));
  ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(m_master, kLoopback, port));
  EXPECT_EQ(MB_ENOERR, eMBMWriteSingleCoil(m_master, kUnit, 3, TRUE));
  UBYTE coils[1] = {};
  EXPECT_EQ(MB_ENOERR, eMBMReadCoils(m_master, kUnit, 0, 8, coils));
  // Coil 3 alone gives 0x08. Bit 0 is clear, so the write to coil 0 that failed during the outage
  // did not take effect later.
  EXPECT_EQ(0x08, coils[0]);
}

TEST_F(ModbusLinkTest, ThreadsSharingTheMasterGetTheirOwnAnswers) {
  {
    std::lock_guard<std::mutex> lock(Tables::Get().mutex);
    // Each register gets its own value, so an answer that is shifted or belongs to the other
    // thread is noticed.
    for (int k = 0; k < Tables::kRegisters; ++k) Tables::Get().input[k] = uint16_t(0x1000 + k);
  }
  const int kRounds = 50;
  // Both threads count their failures here, and the total is read after the join.
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      const USHORT value = USHORT(i);
      if (eMBMWriteMultipleRegisters(m_master, kUnit, 0, 1, &value) != MB_ENOERR) ++wrong;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    USHORT regs[Tables::kRegisters] = {};
    if (eMBMReadInputRegisters(m_master, kUnit, 0, Tables::kRegisters, regs) != MB_ENOERR) {
      ++wrong;
      // After a failed read the buffer may still hold its zeros, and comparing them would count
      // the same failure again for each register.
      continue;
    }
    for (int k = 0; k < Tables::kRegisters; ++k)
      if (regs[k] != 0x1000 + k) ++wrong;
  }
  writer.join();
  EXPECT_EQ(0, wrong.load());
  USHORT last = 0;
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, &last));
  // The writer stores 0..49 in order and has been joined, so the register must hold the last
  // value, 49.
  EXPECT_EQ(kRounds - 1, last);
}

TEST_F(ModbusLinkTest, ClosingTheSlaveWhileItsPollLoopRunsIsSafe) {
  USHORT regs[1];
  ASSERT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs));
  // The poll thread keeps calling eMBSPoll with the handle after the close.
  ASSERT_EQ(MB_ENOERR, eMBSClose(m_slave->Handle()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The poll thread notices the close at its next call, so the test waits for that result, with a
  // limit of ten seconds in case it never comes.
  while (m_slave->LastPollResult() != MB_EINVAL && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(MB_EINVAL, m_slave->LastPollResult()) << "a closed handle is refused, not used";
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(m_master, kUnit, 0, 1, regs)) << "the connection ended";
  xMBSHandle again = nullptr;
  // The same port is bound again while the old PolledSlave object still exists, so closing the
  // handle alone has to be enough to free it.
  EXPECT_EQ(MB_ENOERR, eMBSTCPInit(&again, kLoopback, m_slave->Port(), kUnit)) << "the port was released";
  EXPECT_EQ(MB_ENOERR, eMBSClose(again));
}

// Here the connection is made but no answer follows, so both reads wait out the 200 ms. The second
// one shows that the result stays the same after an earlier time-out.
TEST(ModbusMasterTest, SilentSlaveGivesTheTimeOutResult) {
  SilentServer silent;
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, kShortTimeoutMs));
  ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(master, kLoopback, silent.Port()));
  USHORT regs[2];
  UBYTE bits[1];
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(master, kUnit, 0, 2, regs));
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadCoils(master, kUnit, 0, 8, bits));
  EXPECT_EQ(8, int(MB_ETIMEDOUT)) << "callers compare with the number 8";
  EXPECT_EQ(MB_ENOERR, eMBMTCPDisconnect(master));
  EXPECT_EQ(MB_ENOERR, eMBMClose(master));
}

TEST(ModbusMasterTest, NoServerOnThePort) {
  const uint16_t port = FreePort();
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, kShortTimeoutMs));
  const eMBErrorCode connect = eMBMTCPConnect(master, kLoopback, port);
  EXPECT_NE(MB_ENOERR, connect);
  // Loopback refuses a port without a listener immediately, so the failure is an I/O error and not
  // the time-out.
  EXPECT_EQ(MB_EIO, connect) << "refused at once";
  USHORT regs[1];
  // The handle stays valid after the failed connect: reads give the time-out code and the close at
  // the end succeeds.
  EXPECT_EQ(MB_ETIMEDOUT, eMBMReadHoldingRegisters(master, kUnit, 0, 1, regs)) << "no link reads as the time-out";
  EXPECT_EQ(MB_EINVAL, eMBMTCPConnect(master, "", port));
  EXPECT_EQ(MB_EINVAL, eMBMTCPConnect(master, kLoopback, 0));
  EXPECT_EQ(MB_ENOERR, eMBMClose(master));
}

TEST(ModbusSlaveTest, SetUpFailures) {
  xMBSHandle slave = nullptr;
  const uint16_t port = FreePort();
  EXPECT_EQ(MB_EINVAL, eMBSTCPInit(&slave, "300.1.2.3", port, kUnit));
  // A failed init leaves the handle null, so the later checks can go on using the same variable.
  EXPECT_EQ(nullptr, slave);
  // A host name is refused as an argument; the address has to be numeric.
  EXPECT_EQ(MB_EINVAL, eMBSTCPInit(&slave, "robot", port, kUnit));
  EXPECT_EQ(MB_EINVAL, eMBSTCPInit(&slave, kLoopback, 0, kUnit));
  EXPECT_EQ(MB_EINVAL, eMBSTCPInit(nullptr, kLoopback, port, kUnit));

  PolledSlave running;
  EXPECT_EQ(MB_EPORTERR, eMBSTCPInit(&slave, kLoopback, running.Port(), kUnit)) << "port in use";
  // A null address is accepted as an argument and means all addresses, so this fails at the bind
  // and not with MB_EINVAL.
  EXPECT_EQ(MB_EPORTERR, eMBSTCPInit(&slave, nullptr, running.Port(), kUnit)) << "port in use on any address";
  EXPECT_EQ(nullptr, slave);
  EXPECT_EQ(MB_EINVAL, eMBSPoll(nullptr));
  EXPECT_EQ(MB_EINVAL, eMBSRegisterCoilCB(nullptr, CoilCB));
}

TEST(ModbusPortLayerTest, CloseEndsEveryInstanceStillOpen) {
  Tables::Get().Reset();
  vMBPOtherDLLInit();
  vMBPOtherDLLInit();  // idempotent
  xMBSHandle slave = nullptr;
  uint16_t port = 0;
  // Another process can take the port between FreePort and the bind, so a failure is retried with
  // a new port, ten times at most.
  for (int attempt = 0; attempt < 10 && slave == nullptr; ++attempt) {
    port = FreePort();
    if (eMBSTCPInit(&slave, kLoopback, port, kUnit) != MB_ENOERR) slave = nullptr;
  }
  ASSERT_NE(nullptr, slave);
  ASSERT_EQ(MB_ENOERR, eMBSRegisterHoldingCB(slave, HoldingCB));
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  // The test itself never polls this slave. TCP completes the handshake for a listening socket
  // before anyone accepts the connection, so the connect can still succeed.
  ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(master, kLoopback, port));

  // One close follows two inits and still ends everything, so the inits are not counted.
  vMBPOtherDLLClose();
  USHORT regs[1];
  // The expected code is MB_EINVAL and not MB_ETIMEDOUT: the handle itself is gone, not just its
  // connection.
  EXPECT_EQ(MB_EINVAL, eMBMReadHoldingRegisters(master, kUnit, 0, 1, regs));
  EXPECT_EQ(MB_EINVAL, eMBSPoll(slave));
  EXPECT_EQ(MB_EINVAL, eMBMClose(master));
  EXPECT_EQ(MB_EINVAL, eMBSClose(slave));

  // The listening port was released, and the layer works again.
  vMBPOtherDLLInit();
  ASSERT_EQ(MB_ENOERR, eMBSTCPInit(&slave, kLoopback, port, kUnit));
  EXPECT_EQ(MB_ENOERR, eMBSClose(slave));
}

}  // namespace
