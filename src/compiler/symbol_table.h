#pragma once

// A set of variables sharing one namespace, keyed by a 31-bit hash of their UUID and
// found by UUID or, by scanning, by exact (case-sensitive) name. No lock: the owner
// serialises structural changes.

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"

class SymbolTable {
 public:
  typedef boost::shared_ptr<SymbolRecord> RecordPtr;

  SymbolTable();
  ~SymbolTable();

  unsigned long CalcHash(const std::string& text) const;

  bool AddMember(RecordPtr& record);
  bool AddMember(SymbolRecord* record);  // takes ownership; deleted when refused
  bool AddMember(const SymbolRecord& record);  // adds a copy (same UUID)

  RecordPtr& GetMemberPtrByName(const std::string& name);
  SymbolRecord* GetMemberPtr(const std::string& name);
  RecordPtr& GetMemberPtrByUUID(const std::string& uuid);

  int SetMember(SymbolRecord* record);
  int UpdateMember(SymbolRecord& record);
  bool DelMember(const std::string& name);
  bool DelMember(const SymbolRecord& record);

  int GetVariablesByStorageType(int storage, std::list<RecordPtr>& out);
  int GetVariablesByType(int type, std::list<RecordPtr>& out);
  int GetVariablesCount(int type) const;
  int GetAllVariablesCount() const;

  // Iteration in key order (for owners that rebuild or walk their tables).
  const std::map<uint32_t, RecordPtr>& Members() const { return m_members; }
  void Clear() { m_members.clear(); }

  // The interpreter's refresh of a global PERS variable from the process-wide PERS
  // table (the copy is made under that table's lock), applied to global PERS members
  // when they are listed. Installed by the interpreter; empty: no refresh.
  static void SetGlobalPersRefresh(const boost::function<void(SymbolRecord&)>& refresh);

 private:
  boost::function<unsigned long(const std::string&)> m_hash;
  std::map<uint32_t, RecordPtr> m_members;
};

// The process-wide system variables ("global_variables_t"), set once at start-up.
extern SymbolTable* g_system_variable_table;
