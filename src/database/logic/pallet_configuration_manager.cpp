#include "database/logic/pallet_configuration_manager.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/dao/db_transaction.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/record_text.h"

const char* const kPalletTable = "pallet_conf_t";

const std::vector<std::string>& PalletColumns() {
  static const std::vector<std::string> columns = {"id",     "tool_id", "wobj_id", "column_num",  "row_num",
                                                   "dis_xp", "dis_yp",  "height",  "Xa",          "Ya",
                                                   "layer_count", "layer_offset", "start_pos"};
  return columns;
}

namespace {

constexpr int kPalletColumns = 13;

template <typename Target>
void LogConversion() {
  LOG(ERROR) << "Init pallet para failed, reason[bad lexical cast: source type value could not be interpreted as "
                "target]:\n source type["
             << typeid(const char*).name() << "] ----> targetbc type[" << typeid(Target).name() << "]";
}

bool ToInt(const char* text, int32_t& out) {
  if (record_text::ParseInt(text, out)) return true;
  LogConversion<int32_t>();
  return false;
}

bool ToReal(const char* text, double& out) {
  if (record_text::ParseReal(text, out)) return true;
  LogConversion<double>();
  return false;
}

// A real truncated toward zero; a value outside the 32-bit range (or not a number)
// does not convert.
bool ToTruncatedInt(const char* text, int32_t& out) {
  double value = 0.0;
  if (!ToReal(text, value)) return false;
  const double t = std::trunc(value);
  if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max())) {
    LogConversion<int32_t>();
    return false;
  }
  out = static_cast<int32_t>(t);
  return true;
}

std::vector<std::string> WithoutId(const std::vector<std::string>& all) {
  return std::vector<std::string>(all.begin() + 1, all.end());
}

}  // namespace

Pallet::Pallet() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));  // trivially copyable, no padding holes
}

std::mutex& PalletConfigurationManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

PalletConfigurationManager* PalletConfigurationManager::Instance() {
  static PalletConfigurationManager s_instance;
  return &s_instance;
}

PalletConfigurationManager::PalletConfigurationManager()
    : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

PalletConfigurationManager::~PalletConfigurationManager() {
  std::lock_guard<std::mutex> lock(MapMutex());
  m_pallet_table.clear();
  m_db.reset();
}

bool PalletConfigurationManager::Init() {
  if (m_loaded) return true;
  if (m_db->ExecSQLCommand("select * from pallet_conf_t", InitialCallBack, &m_pallet_table) != rc::db::kDBOk) {
    LOG(ERROR) << "pallet conf manager init failed";
    return false;
  }
  m_loaded = true;
  return true;
}

int PalletConfigurationManager::InitialCallBack(void* pallet_table, int columns, char** values, char**) {
  auto* table = static_cast<std::map<int, boost::shared_ptr<Pallet>>*>(pallet_table);
  if (columns < kPalletColumns) {
    LOG(ERROR) << "Init pallet failed, the row has " << columns << " columns";
    return -1;
  }
  boost::shared_ptr<Pallet> record(new Pallet());
  Pallet& p = *record;
  const bool ok = ToInt(values[0], p.id) && ToInt(values[1], p.tool_id) && ToInt(values[2], p.wobj_id) &&
                  ToInt(values[3], p.column_num) && ToInt(values[4], p.row_num) && ToReal(values[5], p.dis_xp) &&
                  ToReal(values[6], p.dis_yp) && ToReal(values[7], p.height) && ToReal(values[8], p.Xa) &&
                  ToReal(values[9], p.Ya) && ToTruncatedInt(values[10], p.layer_count) &&
                  ToReal(values[11], p.layer_offset);
  if (!ok) return -1;
  if (values[12] == nullptr ||
      !rc::formatter::JsonDeserialization::Deserialize<RobPose>(values[12], p.start_pos)) {
    return -1;
  }
  p.start_pos.frame.id = 0;
  std::lock_guard<std::mutex> lock(MapMutex());
  if (!table->emplace(p.id, record).second) {
    LOG(ERROR) << "Init pallet failed, duplicate ID";
    return -1;
  }
  return 0;
}

std::vector<std::string> PalletConfigurationManager::SerializeFieldValues(const Pallet& p) {
  using record_text::Int;
  using record_text::Real;
  return {Int(p.id),         Int(p.tool_id), Int(p.wobj_id), Int(p.column_num),    Int(p.row_num),
          Real(p.dis_xp),    Real(p.dis_yp), Real(p.height), Real(p.Xa),           Real(p.Ya),
          Int(p.layer_count), Real(p.layer_offset),
          rc::formatter::JsonSerialization::Serialize<RobPose>(p.start_pos)};
}

bool PalletConfigurationManager::AddPallet(const Pallet& pallet, int& id) {
  if (IsIDExist(pallet.id)) {
    LOG(ERROR) << "Add Pallet failed, ID[" << pallet.id << "] Already exist";
    return false;
  }
  if (m_db->InsertRecord(kPalletTable, PalletColumns(), SerializeFieldValues(pallet)) != rc::db::kDBOk) {
    LOG(ERROR) << "Insert pallet failed";
    return false;
  }
  id = pallet.id;
  std::lock_guard<std::mutex> lock(MapMutex());
  m_pallet_table[pallet.id] = boost::shared_ptr<Pallet>(new Pallet(pallet));
  return true;
}

bool PalletConfigurationManager::UpdatePallet(int id, const Pallet& in) {
  const boost::shared_ptr<Pallet> stored = QueryPallet(id);
  if (!stored) {
    LOG(ERROR) << "Update Pallet failed, ID[" << id << "] not exist";
    return false;
  }
  Pallet pallet;
  {
    std::lock_guard<std::mutex> lock(MapMutex());  // `in` may be the stored record
    pallet = in;
  }
  if (pallet.id == id) {
    const std::vector<std::string> texts = SerializeFieldValues(pallet);
    const int r = m_db->UpdateRecord(kPalletTable, "id", texts[0], WithoutId(PalletColumns()), WithoutId(texts));
    if (r != rc::db::kDBOk) {
      LOG(ERROR) << "Update Pallet failed, r:" << r;
      return false;
    }
    std::lock_guard<std::mutex> lock(MapMutex());
    *stored = pallet;  // in place: every holder of the shared record sees the new values
    return true;
  }
  if (IsIDExist(pallet.id)) {
    LOG(ERROR) << "Add Pallet failed, ID[" << pallet.id << "] Already exist";
    LOG(ERROR) << "Update pallet failed, ID changes, pallet insert failed";
    return false;
  }
  {
    // The move is one transaction: when the new row cannot be written, the old row
    // stays, and the map is changed only after the commit.
    rc::db::DBTransaction tr(*m_db);
    if (!tr.Ok() || m_db->DeleteRecord(kPalletTable, id) != rc::db::kDBOk) {
      LOG(ERROR) << "Update pallet failed, ID changes, remove pallet[" << id << "] failed";
      return false;
    }
    if (m_db->InsertRecord(kPalletTable, PalletColumns(), SerializeFieldValues(pallet)) != rc::db::kDBOk ||
        tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert pallet failed";
      LOG(ERROR) << "Update pallet failed, ID changes, pallet insert failed";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(MapMutex());
  m_pallet_table.erase(id);
  m_pallet_table[pallet.id] = boost::shared_ptr<Pallet>(new Pallet(pallet));
  return true;
}

bool PalletConfigurationManager::DelPallet(int id) {
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    if (m_pallet_table.erase(id) == 0) {
      LOG(ERROR) << "Delete pallet failed, because of nonexistent ID[" << id << "]";
      return false;
    }
  }
  return m_db->DeleteRecord(kPalletTable, id) == rc::db::kDBOk;
}

boost::shared_ptr<Pallet> PalletConfigurationManager::QueryPallet(int id) const {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = m_pallet_table.find(id);
  return it == m_pallet_table.end() ? boost::shared_ptr<Pallet>() : it->second;
}

bool PalletConfigurationManager::ReadPallet(int id, Pallet& out) const {
  std::lock_guard<std::mutex> lock(MapMutex());
  const auto it = m_pallet_table.find(id);
  if (it == m_pallet_table.end()) return false;
  out = *it->second;
  return true;
}

bool PalletConfigurationManager::IsIDExist(int id) {
  std::lock_guard<std::mutex> lock(MapMutex());
  return m_pallet_table.count(id) != 0;
}

int PalletConfigurationManager::GetIDSet(std::vector<int>& ids) const {
  ids.clear();
  std::lock_guard<std::mutex> lock(MapMutex());
  for (const auto& entry : m_pallet_table) ids.push_back(entry.first);
  return static_cast<int>(ids.size());
}
