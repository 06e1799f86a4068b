#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "compiler/symbol_record.h"

// The variables of one scope, keyed by the DJB hash of their UUID; names are unique.
// No lock: not to be changed while another thread walks it.
class SymbolTable {
 public:
  typedef std::map<uint32_t, boost::shared_ptr<SymbolRecord>> Members;

  SymbolTable() {}
  ~SymbolTable() {}
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  bool AddMember(boost::shared_ptr<SymbolRecord>& record);
  bool AddMember(const SymbolRecord& record);
  bool DelMember(const std::string& name);
  SymbolRecord* GetMemberPtr(const std::string& name);
  boost::shared_ptr<SymbolRecord>& GetMemberPtrByName(const std::string& name);
  boost::shared_ptr<SymbolRecord>& GetMemberPtrByUUID(const std::string& uuid);
  bool UpdateMember(SymbolRecord& record);

  size_t GetMemberCount() const { return m_members.size(); }
  // Members in ascending hash order.
  const Members& GetMembers() const { return m_members; }

 private:
  Members m_members;
};
