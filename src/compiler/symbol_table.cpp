#include "compiler/symbol_table.h"

#include <glog/logging.h>

#include "database/dao/hash_func.h"

namespace {
boost::shared_ptr<SymbolRecord>& EmptyRecord() {
  static boost::shared_ptr<SymbolRecord> empty;
  empty.reset();
  return empty;
}
}  // namespace

bool SymbolTable::AddMember(boost::shared_ptr<SymbolRecord>& record) {
  if (!record) return false;
  if (GetMemberPtr(record->GetName()) != nullptr) return false;
  const uint32_t hash = rc::hash::DJBHash(record->GetUUID());
  if (m_members.count(hash) != 0) {
    LOG(WARNING) << "Add Symbol[" << record->GetName() << "] failed:Hash[" << hash << "] collision.";
    return false;
  }
  m_members[hash] = record;
  return true;
}

bool SymbolTable::AddMember(const SymbolRecord& record) {
  boost::shared_ptr<SymbolRecord> copy(new SymbolRecord(record));
  return AddMember(copy);
}

bool SymbolTable::DelMember(const std::string& name) {
  for (Members::iterator it = m_members.begin(); it != m_members.end(); ++it) {
    if (it->second->GetName() == name) {
      m_members.erase(it);
      return true;
    }
  }
  return false;
}

SymbolRecord* SymbolTable::GetMemberPtr(const std::string& name) {
  for (Members::value_type& member : m_members) {
    if (member.second->GetName() == name) return member.second.get();
  }
  return nullptr;
}

boost::shared_ptr<SymbolRecord>& SymbolTable::GetMemberPtrByName(const std::string& name) {
  for (Members::value_type& member : m_members) {
    if (member.second->GetName() == name) return member.second;
  }
  return EmptyRecord();
}

boost::shared_ptr<SymbolRecord>& SymbolTable::GetMemberPtrByUUID(const std::string& uuid) {
  Members::iterator it = m_members.find(rc::hash::DJBHash(uuid));
  if (it == m_members.end()) {
    LOG(INFO) << "Symbol UUID[" << uuid << "] not exist.";
    return EmptyRecord();
  }
  return it->second;
}

bool SymbolTable::UpdateMember(SymbolRecord& record) {
  Members::iterator it = m_members.find(rc::hash::DJBHash(record.GetUUID()));
  if (it == m_members.end()) {
    LOG(INFO) << "Symbol UUID[" << record.GetUUID() << "] not exist.";
    return false;
  }
  return it->second->AssignValue(record);
}
