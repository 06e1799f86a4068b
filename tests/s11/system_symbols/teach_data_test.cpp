// System symbols built from the real teach-data managers over the default database.

#include <cstring>

#include <gtest/gtest.h>

#include "compiler/system_symbol_peers.h"
#include "database/dao/db_manager.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"
#include "database/manager/default_database.h"
#include "database/manager/symbol_manager.h"
#include "support/temp_root.h"

namespace {

class TeachDataSymbols : public varnos::test::TempRootTest {
 protected:
  // The order matters. The database must exist before the managers load from it, and the global
  // table must be set before a test calls Init, which looks up the home variables there. The peers
  // and hooks then join the symbol manager to the loaded managers.
  void SetUp() override {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    ASSERT_EQ(0, ToolManager::GetInstance()->InitToolTable());
    ASSERT_EQ(0, WobjManager::GetInstance()->InitWobjTable());
    ASSERT_TRUE(ConveyorParaManager::Instance()->Init());
    m_globals = SymbolManagerFactory::GetParmasManager(0);
    ASSERT_TRUE(m_globals->InitSymbolTable());
    g_system_variable_table = m_globals->GetSymbolTable();
    SystemSymbolManager::Instance()->SetPeers(system_symbol_peers::WithTeachData(SystemSymbolPeers()));
    system_symbol_peers::InstallTeachDataHooks();
  }
  // TearDown runs before m_globals is released with the fixture, so the global pointer is cleared
  // while its table still exists.
  void TearDown() override { g_system_variable_table = nullptr; }
  boost::shared_ptr<SymbolManager> m_globals;
};

}  // namespace

TEST_F(TeachDataSymbols, DefaultToolAndWobjBecomeConstSymbols) {
  SystemSymbolManager& m = *SystemSymbolManager::Instance();
  ASSERT_TRUE(m.Init(true));
  SymbolRecord* tool0 = m.GetToolData("tool0");
  ASSERT_NE(tool0, nullptr);
  EXPECT_EQ(tool0->m_storageType, kStorageConst);
  // Comparing addresses shows that the symbol views the tool manager's own record rather than a
  // copy.
  EXPECT_EQ(tool0->GetValue(), ToolManager::GetTool(1));
  SymbolRecord* wobj0 = m.GetWobjData("wobj0");
  ASSERT_NE(wobj0, nullptr);
  EXPECT_EQ(wobj0->GetValue(), WobjManager::GetWobj(1));
  EXPECT_FALSE(m.GetHomeRecordData().m_homeEnable);
}

TEST_F(TeachDataSymbols, RenameAndWriteBackGoThroughTheManagers) {
  SystemSymbolManager& m = *SystemSymbolManager::Instance();
  ASSERT_TRUE(m.Init(false));
  SymbolRecord* tool0 = m.GetToolData("tool0");
  ASSERT_NE(tool0, nullptr);

  Tool renamed;
  // Reads into a separate Tool, so changing the name here leaves the live record alone until
  // UpdateTool applies it.
  ASSERT_TRUE(ToolManager::ReadTool(1, renamed));
  std::strcpy(renamed.name, "spindle");
  ASSERT_EQ(0, ToolManager::GetInstance()->UpdateTool(renamed));
  // Nothing here tells the symbol manager about the new name; the installed hooks do. The symbol
  // keeps its address and answers to the new name only.
  EXPECT_EQ(m.GetToolData("spindle"), tool0);
  EXPECT_EQ(m.GetToolData("tool0"), nullptr);

  // A program's change of the tool frame is stored once the reset handler is there.
  int resetId = 0;
  // Captures a local by reference, so the handler has to be removed at the end of the test; the
  // singleton would otherwise keep it.
  m.ConfigureResetToolHandler([&](int id) { resetId = id; return true; });
  static_cast<Tool*>(tool0->GetValue())->frame.x = 12.5;
  // The plain write above goes unnoticed by itself. This call is what starts the store and the
  // reset.
  tool0->OnValueChange();
  EXPECT_EQ(resetId, 1);
  double x = 0;
  const int frameId = ToolManager::GetTool(1)->frame.id;
  // Asks the database directly, because the record in memory would show 12.5 even if nothing had
  // been stored.
  ASSERT_EQ(0, rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->GetResultData(
                   "select x from frame_t where id=" + std::to_string(frameId) + ";", x));
  EXPECT_DOUBLE_EQ(x, 12.5);
  m.ConfigureResetToolHandler(boost::function<bool(int)>());
}

// A program's write into a tool record (in place) is seen by the tool manager's readers
// that keep a copy until the table changes (the servo cycle), stored or not.
TEST_F(TeachDataSymbols, AProgramsWriteIntoAToolRecordMovesTheToolTablesChangeCount) {
  SystemSymbolManager& m = *SystemSymbolManager::Instance();
  ASSERT_TRUE(m.Init(false));
  SymbolRecord* tool0 = m.GetToolData("tool0");
  ASSERT_NE(tool0, nullptr);
  const std::uint64_t before = ToolManager::ChangeCount();
  static_cast<Tool*>(tool0->GetValue())->load.mass = 3.5;
  tool0->OnValueChange();  // no reset handler: not stored
  // Checks that the count differs and not by how much; a reader that keeps a copy just needs to
  // see that its count is out of date.
  EXPECT_NE(ToolManager::ChangeCount(), before);
  Tool tool;
  // The tool manager reads the same record that the symbol wrote to, so 3.5 is visible without any
  // store.
  ASSERT_TRUE(ToolManager::ReadTool(1, tool));
  EXPECT_EQ(tool.load.mass, 3.5);
}
