#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "compiler/symbol_table.h"
#include "database/manager/symbol_manager.h"
#include "support/log_capture.h"
#include "support/teach_db_fixture.h"

namespace s4 {

// The default controller database behind the fault-injecting interface, with helpers
// to change the stored parameter rows before a manager loads them and to read back what
// a manager stored.
class ParamsTest : public varnos::test::TeachDbTest {
 protected:
  // The stored value text of a variable ("<none>" when the table lacks it).
  std::string Stored(const std::string& table, const std::string& name) {
    return Text("select value from " + table + " where name = '" + name + "';");
  }
  void SetStored(const std::string& table, const std::string& name, const std::string& json) {
    Exec("update " + table + " set value = '" + json + "' where name = '" + name + "';");
  }
  void Remove(const std::string& table, const std::string& name) {
    Exec("delete from " + table + " where name = '" + name + "';");
  }
  // Forgets the loaded variables of table `index`, so that a new manager reads the
  // table again as after a restart.
  static void Forget(unsigned index) { SymbolManagerFactory::PARAMS_TABLE_MANAGERS[index].reset(); }

  // Loads the system variables as start-up does.
  void LoadSystemVariables() {
    boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
    ASSERT_TRUE(globals->InitSymbolTable());
    g_system_variable_table = globals->GetSymbolTable();
  }

  // Runs `change` with its N-th statement failing for N = 1, 2, ... until it runs
  // without a failure: every failed run must report false, the clean run true.
  void EveryFailureReported(const std::function<bool()>& change) {
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE("statement " + std::to_string(n) + " fails");
      m_db->FailAt(n);
      const bool ok = change();
      const bool fired = m_db->Fired();
      m_db->FailAt(0);
      if (!fired) {
        EXPECT_TRUE(ok);
        return;
      }
      EXPECT_FALSE(ok) << "a failed save was reported as success";
    }
    ADD_FAILURE() << "the change never succeeded";
  }

  // Statements one save of one variable runs.
  int StatementsPerSave(SymbolManager& symbols, const SymbolRecord& var) {
    m_db->FailAt(0);
    EXPECT_TRUE(symbols.SaveVariable(var));
    return m_db->Calls();
  }

  varnos::test::LogCapture m_log;
};

}  // namespace s4
