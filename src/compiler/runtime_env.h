#pragma once

// Name registries of the interpreter's scopes. A RuntimeEnv is one scope (global, task or
// module): its variables (the SymbolTable base), its routines and goto labels by name,
// and the identifiers already used in it. Used by the thread that loads and runs the
// task's program only; no lock.

#include <map>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_table.h"

// One routine (PROC or TRAP) or one goto label of a module, written by the module
// grammar checker. Line numbers count from 1.
struct RoutineDefinitionInfo {
  int type = 0;                              // 0 PROC, 1 TRAP; 0 for a label
  unsigned beginLine = 0;                    // header line; 0 for a label
  unsigned endLine = 0;                      // EndProc / EndTrap line; 0 for a label
  std::map<std::string, unsigned> labels;    // a label record: the label and its line
  std::string name;
  std::string modulePath;
};

enum RoutineKind : int { kRoutineProc = 0, kRoutineTrap = 1 };

class RuntimeEnv : public SymbolTable {
 public:
  typedef std::map<std::string, boost::shared_ptr<RoutineDefinitionInfo>> RoutineMap;

  // True when the name was not used in this scope yet (it is now).
  bool InsertUsedIdentifier(const std::string& name) { return m_usedIdentifiers.insert(name).second; }
  bool CheckIdentifierConflict(const std::string& name) const { return m_usedIdentifiers.count(name) != 0; }
  void Clear() {
    SymbolTable::Clear();
    m_routines.clear();
    m_usedIdentifiers.clear();
  }

  RoutineMap& Routines() { return m_routines; }
  const RoutineMap& Routines() const { return m_routines; }
  // The routine or label of that name (exact), empty when none.
  boost::shared_ptr<RoutineDefinitionInfo> FindRoutine(const std::string& name) const {
    const auto it = m_routines.find(name);
    return it == m_routines.end() ? boost::shared_ptr<RoutineDefinitionInfo>() : it->second;
  }

 private:
  RoutineMap m_routines;
  std::set<std::string> m_usedIdentifiers;
};
