// Wire compatibility with a plain libmodbus peer on either side.
#include <errno.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>
#include <modbus.h>

#include "modbus_test_util.h"

namespace {

using namespace modbus_test;

// Runs each end of the Modbus layer against libmodbus, so a mistake shared by both of our ends
// cannot cancel itself out. One test drives a PolledSlave through a libmodbus client context; the
// other points the eMBM master calls at PlainServer, which answers from a libmodbus mapping on a
// background thread. Both tests write over the protocol and then read back, so the expected values
// depend on the earlier calls. A read that leaves the table has to come back as illegal data
// address in either direction.
TEST(ModbusLibmodbusPeerTest, PlainMasterAgainstOurSlave) {
  Tables::Get().Reset();
  {
    std::lock_guard<std::mutex> lock(Tables::Get().mutex);
    Tables::Get().discretes[1] = true;
    Tables::Get().input[2] = 4242;
  }
  PolledSlave slave;
  modbus_t* ctx = modbus_new_tcp(kLoopback, slave.Port());
  ASSERT_NE(nullptr, ctx);
  ASSERT_EQ(0, modbus_set_slave(ctx, kUnit));
  modbus_set_response_timeout(ctx, 2, 0);
  ASSERT_EQ(0, modbus_connect(ctx));

  const uint8_t bits[10] = {1, 0, 0, 1, 1, 0, 1, 0, 0, 1};
  EXPECT_EQ(10, modbus_write_bits(ctx, 2, 10, bits));                 // function 15
  EXPECT_EQ(1, modbus_write_bit(ctx, 0, 1));                          // function 5
  uint8_t read_bits[16] = {};
  ASSERT_EQ(16, modbus_read_bits(ctx, 0, 16, read_bits));             // function 1
  // Coil 0 comes from the single write and coils 2..11 from bits[0..9]: bits[3] lands in coil 5
  // and bits[9] in coil 11. Coil 1 lies between the two writes and stays 0.
  const uint8_t expected_bits[16] = {1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(expected_bits[k], read_bits[k]) << "coil " << k;
  // Table index 0 answers at address kDiscreteBase, so discretes[1] shows up as the second bit.
  ASSERT_EQ(3, modbus_read_input_bits(ctx, Tables::kDiscreteBase, 3, read_bits));  // function 2
  EXPECT_EQ(0, read_bits[0]);
  EXPECT_EQ(1, read_bits[1]);
  EXPECT_EQ(0, read_bits[2]);

  const uint16_t regs[4] = {1, 0x8000, 0xFFFF, 77};
  EXPECT_EQ(4, modbus_write_registers(ctx, 4, 4, regs));              // function 16
  EXPECT_EQ(1, modbus_write_register(ctx, 0, 0x0102));               // function 6
  uint16_t read_regs[8] = {};
  ASSERT_EQ(8, modbus_read_registers(ctx, 0, 8, read_regs));          // function 3
  const uint16_t expected_regs[8] = {0x0102, 0, 0, 0, 1, 0x8000, 0xFFFF, 77};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(expected_regs[k], read_regs[k]) << "register " << k;
  ASSERT_EQ(1, modbus_read_input_registers(ctx, 2, 1, read_regs));   // function 4
  EXPECT_EQ(4242, read_regs[0]);

  errno = 0;
  // Registers 7 and 8 are asked for and the table ends at 7, so the whole read fails instead of
  // returning one value.
  EXPECT_EQ(-1, modbus_read_registers(ctx, 7, 2, read_regs));
  EXPECT_EQ(EMBXILADD, errno);
  // A function libmodbus knows but the slave does not serve: report slave id (17).
  uint8_t answer[MODBUS_MAX_PDU_LENGTH];
  // Cleared again so that the EMBXILADD of the previous call cannot pass for the result of this
  // one.
  errno = 0;
  EXPECT_EQ(-1, modbus_report_slave_id(ctx, sizeof(answer), answer));
  EXPECT_EQ(EMBXILFUN, errno);
  EXPECT_EQ(1, modbus_write_bit(ctx, 1, 1)) << "the connection is still in step";

  modbus_close(ctx);
  modbus_free(ctx);
}

// A plain libmodbus server over a 16/16/8/8 mapping, served from its own thread for a
// bounded number of requests of one connection.
class PlainServer {
 public:
  PlainServer() {
    m_mapping = modbus_mapping_new(16, 16, 8, 8);
    m_mapping->tab_input_bits[3] = 1;
    m_mapping->tab_input_registers[1] = 0x5151;
    // The port from FreePort can be taken by someone else before the listen, hence the retries. A
    // failed attempt frees its context, so the loop leaves at most one live context behind.
    for (int attempt = 0; attempt < 10 && m_listen < 0; ++attempt) {
      m_port = FreePort();
      m_ctx = modbus_new_tcp(kLoopback, m_port);
      m_listen = modbus_tcp_listen(m_ctx, 1);
      if (m_listen < 0) modbus_free(m_ctx);
    }
    if (m_listen < 0) throw std::runtime_error("plain server could not listen");
    // Started last, because the thread uses the context, the listening socket and the mapping set
    // up above.
    m_thread = std::thread([this] {
      if (modbus_tcp_accept(m_ctx, &m_listen) < 0) return;
      modbus_set_indication_timeout(m_ctx, 5, 0);  // ends the loop if the client vanishes
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      for (int i = 0; i < 100; ++i) {
        const int rc = modbus_receive(m_ctx, query);
        if (rc < 0) break;
        // Zero means libmodbus ignored the query, which then must not be answered.
        if (rc > 0) modbus_reply(m_ctx, query, rc, m_mapping);
      }
    });
  }
  // The join comes before the context and the mapping are freed, since the thread works on both. A
  // thread already serving a client is not woken by the shutdown; it ends when the client
  // disconnects or the indication time-out expires.
  ~PlainServer() {
    ::shutdown(m_listen, SHUT_RDWR);  // wakes a pending accept if no client came
    m_thread.join();
    modbus_close(m_ctx);
    if (m_listen >= 0) ::close(m_listen);
    modbus_free(m_ctx);
    modbus_mapping_free(m_mapping);
  }
  uint16_t Port() const { return m_port; }
  modbus_mapping_t* Mapping() { return m_mapping; }

 private:
  modbus_t* m_ctx = nullptr;
  modbus_mapping_t* m_mapping = nullptr;
  // Negative until a listen succeeds; the retry loop in the constructor tests for that.
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

TEST(ModbusLibmodbusPeerTest, OurMasterAgainstPlainSlave) {
  PlainServer server;
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  ASSERT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, 2000));
  ASSERT_EQ(MB_ENOERR, eMBMTCPConnect(master, kLoopback, server.Port()));

  EXPECT_EQ(MB_ENOERR, eMBMWriteSingleCoil(master, kUnit, 9, TRUE));
  UBYTE coils[2] = {};
  EXPECT_EQ(MB_ENOERR, eMBMReadCoils(master, kUnit, 0, 16, coils));
  EXPECT_EQ(0x00, coils[0]);
  // Coil 9 is bit 1 of the second byte, as 9 = 8 + 1.
  EXPECT_EQ(0x02, coils[1]);
  UBYTE inputs[1] = {};
  EXPECT_EQ(MB_ENOERR, eMBMReadDiscreteInputs(master, kUnit, 0, 8, inputs));
  EXPECT_EQ(0x08, inputs[0]);

  const USHORT regs[3] = {0x0A0B, 0, 0xFFFE};
  EXPECT_EQ(MB_ENOERR, eMBMWriteMultipleRegisters(master, kUnit, 5, 3, regs));
  USHORT holding[8] = {};
  EXPECT_EQ(MB_ENOERR, eMBMReadHoldingRegisters(master, kUnit, 0, 8, holding));
  // The write started at register 5, so regs[0] is read back at index 5 and regs[2] at index 7.
  EXPECT_EQ(0x0A0B, holding[5]);
  EXPECT_EQ(0xFFFE, holding[7]);
  USHORT input[2] = {};
  EXPECT_EQ(MB_ENOERR, eMBMReadInputRegisters(master, kUnit, 0, 2, input));
  EXPECT_EQ(0x5151, input[1]);
  // Registers 6..8 are requested from a mapping of eight, so the last one is out of range.
  EXPECT_EQ(MB_EX_ILLEGAL_DATA_ADDRESS, eMBMReadHoldingRegisters(master, kUnit, 6, 3, holding));

  EXPECT_EQ(MB_ENOERR, eMBMTCPDisconnect(master));  // ends the server's loop
  EXPECT_EQ(MB_ENOERR, eMBMClose(master));
}

}  // namespace
