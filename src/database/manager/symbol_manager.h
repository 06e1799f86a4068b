#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"
#include "compiler/symbol_table.h"
#include "database/dao/symbol_data_interface.h"

// The named variables of one table of the controller database, held in a symbol table
// in memory: loaded once with InitSymbolTable, changed in memory by their users and
// written back row by row. No lock of its own: the symbol table must not be changed
// while another thread walks it.
class SymbolManager {
 public:
  explicit SymbolManager(const std::string& table);
  virtual ~SymbolManager();
  SymbolManager(const SymbolManager&) = delete;
  SymbolManager& operator=(const SymbolManager&) = delete;

  // Loads every row in ascending id; stops at the first bad row (false), keeping the
  // variables of the rows before it.
  bool InitSymbolTable();
  bool SaveVariable(const SymbolRecord& record);
  bool FlushVariable(const std::string& name);
  bool FlushVariable(boost::shared_ptr<SymbolRecord>& record);
  // Saves every variable, one statement each; stops at the first failure.
  bool FlushAllVariables();
  bool InsertVariable(const SymbolRecord& record);
  bool InsertVariable(boost::shared_ptr<SymbolRecord>& record);
  bool UpdateVariable(SymbolRecord& record);
  bool HasSymbolRecordInTable(const std::string& uuid);
  bool HasSymbolRecordInDB(const std::string& uuid);
  bool DelSymbolRecod(const std::string& name);
  bool DelSymbolRecordInTable(const std::string& name);
  bool DelSymbolRecordInDB(const std::string& name);
  boost::shared_ptr<SymbolRecord>& GetVariable(const std::string& name);
  SymbolRecord* GetMemberPtr(const std::string& name);
  SymbolTable* GetSymbolTable() { return m_symbol_table.get(); }
  const std::string& GetTableName() const { return m_data->GetTableName(); }

  // Row callback of InitSymbolTable; `table` is the SymbolTable to fill. 0 when the row
  // became a variable, 1 when it was rejected.
  static int CBForInitSymbolTable(void* table, int columns, char** values, char** names);

 private:
  std::unique_ptr<SymbolTable> m_symbol_table;
  std::unique_ptr<SymbolDataInterface> m_data;
};

enum RobotParamsType { kRobotModelParams = 0, kRobotModelDefaultParams = 1 };

// One shared SymbolManager per table: the nine parameter tables by index, and the
// parameter tables of each robot model. Managers are made on first request (once, also
// when several threads ask at the same time) and kept for the life of the process; the
// caller loads them.
class SymbolManagerFactory {
 public:
  static const unsigned int kParamsTableCount = 9;
  static const std::string PARAMS_TABLE_NAMES[kParamsTableCount];
  static boost::shared_ptr<SymbolManager> PARAMS_TABLE_MANAGERS[kParamsTableCount];
  static const std::string ROBOT_MODEL_INFO_TABLE_POSTIFX;
  static const std::string ROBOT_MODEL_DEFAULT_INFO_TABLE_POSTIFX;

  // The manager of table `index` (0 to 8); an empty pointer for another index.
  static boost::shared_ptr<SymbolManager> GetParmasManager(unsigned int index);
  // The manager of a robot model's parameter table (type 0: model + "_params_t") or
  // default parameter table (type 1: model + "_default_params_t"); empty otherwise.
  static boost::shared_ptr<SymbolManager> GetRobotModelInfoManager(const std::string& model, RobotParamsType type);
};
