#include "database/logic/serial_para_manager.h"
#include "database/dao/row_load.h"

#include <climits>
#include <cstring>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_tables.h"
#include "database/dao/db_transaction.h"
#include "database/logic/id_record_table.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

namespace {

constexpr int kSerialColumns = 9;

#define SERIAL_TEXT(record, field) record_text::Field((record).field, SerialParaManager::kNameCompared + 1)

std::string Compared(const std::string& name) { return name.substr(0, SerialParaManager::kNameCompared); }

// The caller's record as stored: texts cut to 30 characters and zero-filled, padding
// zero, the id given.
SerialPara Sanitized(const SerialPara& in, int id) {
  SerialPara out = in;
  out.id = id;
  record_text::SetField(out.name, sizeof(out.name), SERIAL_TEXT(in, name));
  record_text::SetField(out.port, sizeof(out.port), SERIAL_TEXT(in, port));
  record_text::SetField(out.port_description, sizeof(out.port_description), SERIAL_TEXT(in, port_description));
  std::memset(out.padding, 0, sizeof(out.padding));
  return out;
}

std::vector<std::string> WithoutId(const std::vector<std::string>& all) {
  return std::vector<std::string>(all.begin() + 1, all.end());
}

}  // namespace

std::map<int, boost::shared_ptr<SerialPara>> SerialParaManager::gSerialParaMap;

std::mutex& SerialParaManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

SerialParaManager* SerialParaManager::Instance() {
  static SerialParaManager s_instance;
  return &s_instance;
}

SerialParaManager::SerialParaManager() : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
  if (!m_db->TestTableExist(rc::db::table::kSerialPara)) {
    const int res = m_db->ExecSQLCommand(rc::db::table::SerialParaCreateSql());
    // The load then fails, and the start names it: no table ends the process.
    if (res != rc::db::kDBOk) rc::db::ReportTableNotMade(rc::db::table::kSerialPara, res);
  }
}

SerialParaManager::~SerialParaManager() { m_db.reset(); }

bool SerialParaManager::Init() {
  if (m_loaded) return true;
  bool read = false;
  const int res = rc::db::LoadRows(*m_db, std::string("select * from ") + rc::db::table::kSerialPara + " order by id;",
                                   InitSignalCallback, nullptr, false, rc::db::table::kSerialPara, &read);
  m_loaded = read;
  return res == rc::db::kDBOk;
}

int SerialParaManager::InitSignalCallback(void*, int columns, char** values, char** names) {
  // A refused row is skipped: the other ports still load, and the load reports it.
  RowReader row(columns, values, names);
  if (!row.Columns(kSerialColumns)) return row.Refuse();
  auto record = boost::shared_ptr<SerialPara>(new SerialPara());
  SerialPara& s = *record;
  record_text::SetField(s.name, sizeof(s.name), values[1] != nullptr ? values[1] : "");
  record_text::SetField(s.port, sizeof(s.port), values[2] != nullptr ? values[2] : "");
  record_text::SetField(s.port_description, sizeof(s.port_description), values[3] != nullptr ? values[3] : "");
  const std::string name = SERIAL_TEXT(s, name);
  if (HolderOf(name, INT_MIN) != -1) {
    return row.Refuse("a serial port of the same name loaded before");
  }
  int baud = 0;
  if (!row.Int(0, s.id) || !row.Int(4, baud) || !row.Int(5, s.flow_ctrl) || !row.Int(6, s.databits) ||
      !row.Int(7, s.stopbits) || !row.Int(8, s.parity)) {
    return row.Refuse();
  }
  s.baud = static_cast<uint32_t>(baud);
  if (!InsertSerialParaMap(record)) {
    return row.Refuse("a serial port of the same id loaded before");
  }
  return 0;
}

boost::shared_ptr<SerialPara> SerialParaManager::QuerySerialPara(int id) {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = gSerialParaMap.find(id);
  return it == gSerialParaMap.end() ? boost::shared_ptr<SerialPara>() : it->second;
}

boost::shared_ptr<SerialPara> SerialParaManager::QuerySerialPara(const std::string& name) {
  const int id = HolderOf(name, INT_MIN);
  return id == -1 ? boost::shared_ptr<SerialPara>() : QuerySerialPara(id);
}

bool SerialParaManager::ReadSerialPara(const std::string& name, SerialPara& out) {
  const std::string wanted = Compared(name);
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSerialParaMap) {
    if (SERIAL_TEXT(*entry.second, name) == wanted) {
      out = *entry.second;
      return true;
    }
  }
  return false;
}

int SerialParaManager::HolderOf(const std::string& name, int except) {
  const std::string wanted = Compared(name);
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSerialParaMap) {
    if (entry.first != except && SERIAL_TEXT(*entry.second, name) == wanted) return entry.first;
  }
  return -1;
}

bool SerialParaManager::ExistSerial(const std::string& name) { return HolderOf(name, INT_MIN) != -1; }

int SerialParaManager::GetSerialParaIDSet(std::vector<int>& ids) {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : gSerialParaMap) ids.push_back(entry.first);
  return static_cast<int>(ids.size());
}

bool SerialParaManager::InsertSerialParaMap(boost::shared_ptr<SerialPara> record) {
  if (!record) return false;
  std::lock_guard<std::mutex> lock(MapMutex());
  return gSerialParaMap.emplace(record->id, record).second;
}

bool SerialParaManager::InsertSerialParaMap(int id, const SerialPara& record) {
  return InsertSerialParaMap(boost::shared_ptr<SerialPara>(new SerialPara(Sanitized(record, id))));
}

int SerialParaManager::GetSeqID() {
  int seq = 0;
  if (m_db->GetResultData("select seq from sqlite_sequence where name = 'serial_para_t';", seq) != rc::db::kDBOk) {
    LOG(ERROR) << "Get Seq ID failed";
    return 0;
  }
  return seq;
}

std::vector<std::string> SerialParaManager::SerializeFieldValues(const SerialPara& s) {
  using record_text::Int;
  return {Int(s.id),          SERIAL_TEXT(s, name), SERIAL_TEXT(s, port), SERIAL_TEXT(s, port_description),
          std::to_string(s.baud), Int(s.flow_ctrl),   Int(s.databits),      Int(s.stopbits),
          Int(s.parity)};
}

bool SerialParaManager::InsertSerialPara(const SerialPara& in, int& id) {
  const SerialPara record = Sanitized(in, 0);
  const std::string name = SERIAL_TEXT(record, name);
  if (ExistSerial(name)) {
    LOG(WARNING) << "Add SerialPara failed, because of duplicate SerialPara name[" << name << "]";
    return false;
  }
  int seq = 0;
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (m_db->InsertRecord(rc::db::table::kSerialPara, WithoutId(rc::db::table::SerialParaColumns()),
                           WithoutId(SerializeFieldValues(record))) != rc::db::kDBOk) {
      LOG(ERROR) << "Insert SerialPara failed";
      return false;
    }
    // Read inside the transaction: the id of the row just inserted; without it the
    // setting would be filed under a wrong id, so the insert is undone.
    seq = GetSeqID();
    if (seq <= 0 || tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert SerialPara failed";
      return false;
    }
  }
  if (!InsertSerialParaMap(seq, record)) return false;
  id = seq;
  return true;
}

bool SerialParaManager::UpdateSerialPara(int id, const SerialPara& in) {
  const boost::shared_ptr<SerialPara> stored = QuerySerialPara(id);
  if (!stored) {
    LOG(ERROR) << "Update serial_para failed, because of nonexistent ID[" << id << "]";
    return false;
  }
  SerialPara record;
  {
    std::lock_guard<std::mutex> lock(MapMutex());  // `in` may be the stored record
    record = Sanitized(in, id);
  }
  if (HolderOf(SERIAL_TEXT(record, name), id) != -1) {
    LOG(ERROR) << "Update serial_para failed, Given name already occupied by other serial";
    return false;
  }
  {
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok()) return false;
    if (m_db->UpdateRecord(rc::db::table::kSerialPara, "id", record_text::Int(id),
                           WithoutId(rc::db::table::SerialParaColumns()),
                           WithoutId(SerializeFieldValues(record))) != rc::db::kDBOk) {
      return false;  // the guard rolls back
    }
    if (tr.Commit() != rc::db::kDBOk) return false;
  }
  std::lock_guard<std::mutex> lock(MapMutex());
  *stored = record;  // in place: every holder of the shared record sees the new values
  return true;
}

bool SerialParaManager::DelSerialPara(int id) {
  return id_records::Delete(MapMutex(), gSerialParaMap, *m_db, rc::db::table::kSerialPara, id, "Delete serial_para failed");
}
