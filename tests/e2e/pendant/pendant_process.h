#pragma once

// A started controller on free ports, its database made, and the pendant client of the
// tests (written from the wire tables) connected to it, restarted on request.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/sqlcipher_shell.h"

namespace varnos {
namespace test {

// What the sqlcipher shell answers to a query of the controller's database.
inline std::string Stored(const std::string& sql) {
  std::string out;
  EXPECT_TRUE(RunControllerSql(sql, &out)) << sql;
  return out;
}

class PendantProcessTest : public ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  }
  void Start() {
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
  }
  void Restart() {
    m_pendant.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  uint16_t Ask(uint16_t id, uint16_t arg, const std::string& payload, std::string* data = nullptr) {
    return m_pendant.Ask(id, arg, payload, data, 20000);
  }

  PendantClient m_pendant;
};

}  // namespace test
}  // namespace varnos
