// The Modbus settings manager owns the Modbus stack's port layer for the process.
#include <cstdlib>

#include <gtest/gtest.h>
#include <mbm.h>

#include "database/logic/modbus_para_manager.h"

namespace s4 {
namespace {

xMBMHandle g_open_master = nullptr;

// Runs at exit after the process-wide manager is gone (registered before it was
// made): the master opened meanwhile must have been ended by the port layer's close.
void CheckPortLayerClosed() {
  std::_Exit(eMBMSetSlaveTimeout(g_open_master, 1000) == MB_EINVAL ? 0 : 3);
}

TEST(ModbusPortLayerOwnerTest, ProcessWideManagerClosesThePortLayerAtExit) {
  EXPECT_EXIT(
      {
        std::atexit(CheckPortLayerClosed);
        ModbusParaManager* manager = ModbusParaManager::Instance();
        if (manager != ModbusParaManager::Instance()) std::_Exit(2);
        if (eMBMTCPInit(&g_open_master) != MB_ENOERR) std::_Exit(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ModbusPortLayerOwnerTest, OtherManagersLeaveThePortLayerAlone) {
  xMBMHandle master = nullptr;
  ASSERT_EQ(MB_ENOERR, eMBMTCPInit(&master));
  { ModbusParaManager local; }
  EXPECT_EQ(MB_ENOERR, eMBMSetSlaveTimeout(master, 1000)) << "the instance is still open";
  EXPECT_EQ(MB_ENOERR, eMBMClose(master));
}

}  // namespace
}  // namespace s4
