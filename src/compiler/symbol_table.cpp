/*
 * Keeps the records in a map keyed by the hash of their UUID. UUID access goes straight to the
 * key, while name access scans the members. Adding checks both, so names and keys stay unique
 * within a table. Lookups return references to the stored pointers, or to a shared empty pointer
 * on a miss. One refresh hook serves all tables and runs while global PERS members are listed.
 */
#include "compiler/symbol_table.h"

#include <glog/logging.h>

#include "database/dao/hash_func.h"

SymbolTable* g_system_variable_table = nullptr;

namespace {
// Returned on misses; process-wide and never assigned.
SymbolTable::RecordPtr& EmptyByName() {
  static SymbolTable::RecordPtr s_empty;
  return s_empty;
}
SymbolTable::RecordPtr& EmptyByUUID() {
  static SymbolTable::RecordPtr s_empty;
  return s_empty;
}
// A function-local static is built on first use, so the hook can be installed even during static
// initialisation.
boost::function<void(SymbolRecord&)>& GlobalPersRefresh() {
  static boost::function<void(SymbolRecord&)> s_refresh;
  return s_refresh;
}
}  // namespace

SymbolTable::SymbolTable() : m_hash(&rc::hash::DJBHash) {}
SymbolTable::~SymbolTable() = default;

// Replaces the hook for all tables; an empty function switches the refresh off.
void SymbolTable::SetGlobalPersRefresh(const boost::function<void(SymbolRecord&)>& refresh) {
  GlobalPersRefresh() = refresh;
}

unsigned long SymbolTable::CalcHash(const std::string& text) const { return m_hash(text); }

bool SymbolTable::AddMember(RecordPtr& record) {
  if (!record) return false;
  for (const auto& m : m_members)
    if (m.second->GetName() == record->GetName()) return false;
  // emplace leaves an existing entry alone, so a second record with the same key is refused,
  // whether its UUID is equal or only hashes alike.
  const uint32_t key = static_cast<uint32_t>(CalcHash(record->GetUUID()));
  if (!m_members.emplace(key, record).second) {
    LOG(WARNING) << "Add Symbol[" << record->GetName() << "] failed:Hash[" << key << "] collision.";
    return false;
  }
  return true;
}

bool SymbolTable::AddMember(SymbolRecord* record) {
  RecordPtr p(record);  // a refused record goes with p
  return AddMember(p);
}

bool SymbolTable::AddMember(const SymbolRecord& record) {
  RecordPtr p(new SymbolRecord(record));
  return AddMember(p);
}

// The reference is the map's own slot: assigning to it replaces the record but keeps the old key.
// Test it for null first, because a miss returns the shared empty pointer, which must stay empty.
SymbolTable::RecordPtr& SymbolTable::GetMemberPtrByName(const std::string& name) {
  for (auto& m : m_members)
    if (m.second->GetName() == name) return m.second;
  return EmptyByName();
}

SymbolRecord* SymbolTable::GetMemberPtr(const std::string& name) {
  return GetMemberPtrByName(name).get();
}

SymbolTable::RecordPtr& SymbolTable::GetMemberPtrByUUID(const std::string& uuid) {
  auto it = m_members.find(static_cast<uint32_t>(CalcHash(uuid)));
  if (it == m_members.end()) {
    LOG(INFO) << "Symbol UUID[" << uuid << "] not exist.";
    return EmptyByUUID();
  }
  return it->second;
}

// Matches by name, where UpdateMember matches by UUID. Both return 0 when no member is found,
// otherwise what AssignValue returns.
int SymbolTable::SetMember(SymbolRecord* record) {
  if (!record) return 0;
  SymbolRecord* m = GetMemberPtr(record->GetName());
  return m ? m->AssignValue(*record) : 0;
}

int SymbolTable::UpdateMember(SymbolRecord& record) {
  RecordPtr& m = GetMemberPtrByUUID(record.GetUUID());
  return m ? m->AssignValue(record) : 0;
}

bool SymbolTable::DelMember(const std::string& name) {
  for (auto it = m_members.begin(); it != m_members.end(); ++it) {
    if (it->second->GetName() == name) {
      // Erasing invalidates it, so the loop must end here. The record itself lives on while
      // another RecordPtr holds it.
      m_members.erase(it);
      return true;
    }
  }
  return false;
}

// Only the UUID counts, so a copy of the member serves as well.
bool SymbolTable::DelMember(const SymbolRecord& record) {
  return m_members.erase(static_cast<uint32_t>(CalcHash(record.GetUUID()))) > 0;
}

// Appends to out and returns its whole size: with 2 entries already in it and 3 matches the result
// is 5.
int SymbolTable::GetVariablesByStorageType(int storage, std::list<RecordPtr>& out) {
  for (auto& m : m_members) {
    SymbolRecord& r = *m.second;
    if (r.m_storageType != storage) continue;
    // Runs before the record is listed and works on the table's own record, so callers see the
    // refreshed value.
    if (storage == kStoragePers && r.m_scope == kScopeGlobal && !GlobalPersRefresh().empty())
      GlobalPersRefresh()(r);
    out.push_back(m.second);
  }
  return static_cast<int>(out.size());
}

int SymbolTable::GetVariablesByType(int type, std::list<RecordPtr>& out) {
  for (auto& m : m_members)
    if (m.second->GetType() == type) out.push_back(m.second);
  return static_cast<int>(out.size());
}

// Counts matches only, unlike the listing functions.
int SymbolTable::GetVariablesCount(int type) const {
  int n = 0;
  for (const auto& m : m_members)
    if (m.second->GetType() == type) ++n;
  return n;
}

int SymbolTable::GetAllVariablesCount() const { return static_cast<int>(m_members.size()); }
