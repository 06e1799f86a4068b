#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

class SymbolRecord;

// The 17 columns of a named-variable table, in their stored order ("indexs" and
// "matric_units" as they stand). Rows are read by position.
extern const std::vector<std::string> SYMBOL_TABLE_COLUMNS;

// Rows of one named-variable table, found by the variable's UUID, over the shared
// controller database connection.
class SymbolDataInterface {
 public:
  explicit SymbolDataInterface(const std::string& table);
  virtual ~SymbolDataInterface();

  // Row id of the UUID; -1 when there is none or the query failed.
  int GetVariableID(const std::string& uuid);
  // Writes the variable's whole row: its existing row id, or the largest id + 1 for a
  // new variable. Look-up, maximum and write run under the connection's lock, so two
  // new variables saved at once never get the same id. A value holding a NaN or an
  // infinity is refused (false, nothing written): the load would refuse it.
  bool SaveVariableRecord(const SymbolRecord& record);
  bool HasVariableRecord(const std::string& uuid);
  // Deletes the rows of the variable named `name`; false when there is none.
  bool DelVariableRecord(const std::string& name);
  // Every row in ascending id through the callback; a row the callback refuses is
  // skipped and the rest still load. False when the query failed or rows were skipped.
  bool TraversalAllRecords(rc::db::DBCallback callback, void* data);

  const std::string& GetTableName() const { return m_table; }

 private:
  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::string m_table;
};
