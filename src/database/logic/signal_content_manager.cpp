#include "database/logic/signal_content_manager.h"
#include "database/dao/row_load.h"

#include <cstring>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/db_transaction.h"
#include "database/logic/id_record_table.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

namespace {

constexpr int kSignalColumns = 6;

std::string Name(const SignalContent& s) {
  return record_text::Field(s.name, SignalContentManager::kNameCompared + 1);
}

std::string Compared(const std::string& name) { return name.substr(0, SignalContentManager::kNameCompared); }

// The caller's record as stored: the name cut to 30 characters and zero-filled.
SignalContent Sanitized(const SignalContent& in, int id) {
  SignalContent out = in;
  out.id = id;
  record_text::SetField(out.name, SignalContentManager::kNameCompared + 1, Name(in));
  std::memset(out.name + SignalContentManager::kNameCompared, 0, sizeof(out.name) - SignalContentManager::kNameCompared);
  return out;
}

}  // namespace

std::map<int, boost::shared_ptr<SignalContent>> SignalContentManager::gSignalContents;

std::mutex& SignalContentManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

SignalContentManager* SignalContentManager::Instance() {
  static SignalContentManager s_instance;
  return &s_instance;
}

SignalContentManager::SignalContentManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

SignalContentManager::~SignalContentManager() { m_db.reset(); }

bool SignalContentManager::Init() {
  if (m_loaded) return true;
  bool read = false;
  const int res =
      rc::db::LoadRows(*m_db, std::string("select * from ") + rc::db::table::kSignalContent + " order by id;",
                       InitSignalCallback, nullptr, false, rc::db::table::kSignalContent, &read);
  m_loaded = read;
  return res == rc::db::kDBOk;
}

int SignalContentManager::InitSignalCallback(void*, int columns, char** values, char** names) {
  // A refused row is skipped: the other signals still load, and the load reports it.
  RowReader row(columns, values, names);
  if (!row.Columns(kSignalColumns)) return row.Refuse();
  auto record = boost::shared_ptr<SignalContent>(new SignalContent());
  SignalContent& s = *record;
  record_text::SetField(s.name, kNameCompared + 1, values[1] != nullptr ? values[1] : "");
  const std::string name = Name(s);
  if (HolderOf(name, INT32_MIN) != -1) {
    return row.Refuse("a signal of the same name (its first " + std::to_string(kNameCompared) +
                      " characters) loaded before");
  }
  if (!row.Int(0, s.id) || !row.Int(2, s.signalType) || !row.Int(3, s.physicalBoard) ||
      !row.Int(4, s.startMappingAddr) || !row.Int(5, s.endMappingAddr)) {
    return row.Refuse();
  }
  if (!Instance()->InsertSignalInContentMap(record)) {
    return row.Refuse("a signal of the same id loaded before");
  }
  return 0;
}

boost::shared_ptr<SignalContent> SignalContentManager::QuerySignalContent(int id) {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = gSignalContents.find(id);
  return it == gSignalContents.end() ? boost::shared_ptr<SignalContent>() : it->second;
}

bool SignalContentManager::ReadSignal(int id, SignalContent& out) {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = gSignalContents.find(id);
  if (it == gSignalContents.end()) return false;
  out = *it->second;
  return true;
}

int SignalContentManager::HolderOf(const std::string& name, int except) {
  const std::string wanted = Compared(name);
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSignalContents) {
    if (entry.first != except && Name(*entry.second) == wanted) return entry.first;
  }
  return -1;
}

bool SignalContentManager::ExistSignal(const std::string& name) { return HolderOf(name, INT32_MIN) != -1; }

bool SignalContentManager::ExistSignal(const std::string& name, int kind) {
  if (!m_loaded) return false;
  const std::string wanted = Compared(name);
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSignalContents) {
    if (Name(*entry.second) == wanted && entry.second->signalType == kind) return true;
  }
  return false;
}

int SignalContentManager::QuerySignalID(const std::string& name) {
  if (!m_loaded) return -1;
  return HolderOf(name, INT32_MIN);
}

bool SignalContentManager::InsertSignalInContentMap(boost::shared_ptr<SignalContent> record) {
  if (!record) return false;
  std::lock_guard<std::mutex> lock(MapMutex());
  return gSignalContents.emplace(record->id, record).second;
}

bool SignalContentManager::InsertSignalInContentMap(int id, const SignalContent& record) {
  return InsertSignalInContentMap(boost::shared_ptr<SignalContent>(new SignalContent(Sanitized(record, id))));
}

int SignalContentManager::GetSeqID() {
  int seq = 0;
  if (m_db->GetResultData("select seq from sqlite_sequence where name = 'signal_content_t';", seq) !=
      rc::db::kDBOk) {
    LOG(ERROR) << "Get Seq ID failed";
    return 0;
  }
  return seq;
}

int SignalContentManager::GetSignalContentIDSet(std::vector<int>& ids, int kind) {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSignalContents) {
    if (kind == kAllKinds || entry.second->signalType == kind) ids.push_back(entry.first);
  }
  return static_cast<int>(ids.size());
}

bool SignalContentManager::DelSignalContent(int id) {
  return id_records::Delete(MapMutex(), gSignalContents, *m_db, rc::db::table::kSignalContent, id, "Delete signal failed");
}

std::vector<std::string> SignalContentManager::SerializeFieldValues(const SignalContent& s) {
  using record_text::Int;
  return {Int(s.id), Name(s), Int(s.signalType), Int(s.physicalBoard), Int(s.startMappingAddr),
          Int(s.endMappingAddr)};
}

bool SignalContentManager::UpdateSignalContent(int id, const SignalContent& in) {
  const boost::shared_ptr<SignalContent> stored = QuerySignalContent(id);
  if (!stored) {
    LOG(ERROR) << "Update signal failed, because of nonexistent ID[" << id << "]";
    return false;
  }
  SignalContent record;
  {
    std::lock_guard<std::mutex> lock(MapMutex());  // `in` may be the stored record
    record = Sanitized(in, id);
  }
  if (HolderOf(Name(record), id) != -1) {
    LOG(ERROR) << "Update signal failed, Given name already occupied by other signal";
    return false;
  }
  const std::vector<std::string> all = SerializeFieldValues(record);
  const std::vector<std::string>& columns = rc::db::table::SignalContentColumns();
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (m_db->UpdateRecord(rc::db::table::kSignalContent, "id", record_text::Int(id),
                           std::vector<std::string>(columns.begin() + 1, columns.end()),
                           std::vector<std::string>(all.begin() + 1, all.end())) != rc::db::kDBOk) {
      return false;  // the guard rolls back
    }
    if (tr.Commit() != rc::db::kDBOk) return false;
  }
  std::lock_guard<std::mutex> lock(MapMutex());
  *stored = record;  // in place: every holder of the shared record sees the new values
  return true;
}

bool SignalContentManager::InsertSignalContent(const SignalContent& in, int& id) {
  const SignalContent record = Sanitized(in, 0);
  if (ExistSignal(Name(record))) {
    LOG(WARNING) << "Add signal failed, because of duplicate signal name[" << Name(record) << "]";
    return false;
  }
  const std::vector<std::string> all = SerializeFieldValues(record);
  const std::vector<std::string>& columns = rc::db::table::SignalContentColumns();
  int seq = 0;
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (m_db->InsertRecord(rc::db::table::kSignalContent, std::vector<std::string>(columns.begin() + 1, columns.end()),
                           std::vector<std::string>(all.begin() + 1, all.end())) != rc::db::kDBOk) {
      LOG(ERROR) << "Insert signal failed";
      return false;
    }
    // Read inside the transaction: the id of the row just inserted. Without it the
    // signal would be filed under a wrong id, so the insert is undone.
    seq = GetSeqID();
    if (seq <= 0) return false;
    if (tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert signal failed";
      return false;
    }
  }
  id = seq;
  return InsertSignalInContentMap(seq, record);
}
