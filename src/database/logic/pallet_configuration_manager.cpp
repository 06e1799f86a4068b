#include "database/logic/pallet_configuration_manager.h"
#include "database/dao/row_load.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/id_record_table.h"
#include "database/logic/pallet_bounds.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

const char* const kPalletTable = "pallet_conf_t";

const std::vector<std::string>& PalletColumns() {
  static const std::vector<std::string> columns = {"id",     "tool_id", "wobj_id", "column_num",  "row_num",
                                                   "dis_xp", "dis_yp",  "height",  "Xa",          "Ya",
                                                   "layer_count", "layer_offset", "start_pos"};
  return columns;
}

namespace {

constexpr int kPalletColumns = 13;

const id_records::Wording kWording = {"Add Pallet failed", "Insert pallet failed", "Update Pallet failed",
                                      "Update pallet failed"};

id_records::Table<Pallet> Stored(PalletConfigurationManager& m) {
  return {*m.m_db, kPalletTable, PalletColumns(), PalletConfigurationManager::MapMutex(), m.m_pallet_table, kWording};
}

// Column `i` as a real truncated toward zero; a value outside the 32-bit range (or not a
// number) does not convert.
bool ReadTruncatedInt(RowReader& row, int i, int32_t& out) {
  double value = 0.0;
  if (!row.Real(i, value)) return false;
  const double t = std::trunc(value);
  if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max())) {
    return row.Fail("column layer_count holds " + record_text::Real(value) + ", beyond the 32-bit range");
  }
  out = static_cast<int32_t>(t);
  return true;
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
  bool read = false;
  const int res = rc::db::LoadRows(*m_db, "select * from pallet_conf_t", InitialCallBack, &m_pallet_table, false,
                                   "pallet_conf_t", &read);
  m_loaded = read;
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "pallet conf manager init failed";
    return false;
  }
  return true;
}

int PalletConfigurationManager::InitialCallBack(void* pallet_table, int columns, char** values, char** names) {
  auto* table = static_cast<std::map<int, boost::shared_ptr<Pallet>>*>(pallet_table);
  RowReader row(columns, values, names);
  boost::shared_ptr<Pallet> record(new Pallet());
  Pallet& p = *record;
  double real[5];
  double layer_offset = 0.0;
  const char* pose = nullptr;
  const bool ok = row.Columns(kPalletColumns) && row.Int(0, p.id) && row.Int(1, p.tool_id) &&
                  row.Int(2, p.wobj_id) && row.Int(3, p.column_num) && row.Int(4, p.row_num) &&
                  row.Reals(5, 5, real) && ReadTruncatedInt(row, 10, p.layer_count) &&
                  row.Real(11, layer_offset) && row.Text(12, pose);
  if (!ok) return row.Refuse();
  p.dis_xp = real[0], p.dis_yp = real[1], p.height = real[2], p.Xa = real[3], p.Ya = real[4];
  p.layer_offset = layer_offset;
  if (!rc::formatter::JsonDeserialization::Deserialize<RobPose>(pose, p.start_pos)) {
    return row.Refuse("column start_pos holds no pose");
  }
  p.start_pos.frame.id = 0;
  std::lock_guard<std::mutex> lock(MapMutex());
  if (!table->emplace(p.id, record).second) {
    return row.Refuse("a pallet of the same id loaded before");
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

bool PalletConfigurationManager::WithinBounds(const Pallet& p, const char* failed) {
  // What the programs would find no points of (no point at all, or more layers than a
  // stack holds) is refused as one beyond the points a pallet may hold.
  const int64_t points = pallet_bounds::GridPoints(p.column_num, p.row_num, p.layer_count);
  if (points > 0 && p.layer_count <= pallet_bounds::kMaxLayers) return true;
  LOG(ERROR) << failed << ", " << p.column_num << " x " << p.row_num << " x " << p.layer_count
             << " points: a pallet holds 1 to " << pallet_bounds::kMaxPoints << " points in at most "
             << pallet_bounds::kMaxLayers << " layers";
  return false;
}

bool PalletConfigurationManager::AddPallet(const Pallet& pallet, int& id) {
  if (!WithinBounds(pallet, kWording.add)) return false;
  {
    std::lock_guard<std::mutex> lock(MapMutex());
    if (m_pallet_table.size() >= pallet_bounds::kMaxPallets) {
      LOG(ERROR) << kWording.add << ": the controller holds at most " << pallet_bounds::kMaxPallets
                 << " pallets";
      return false;
    }
  }
  if (!id_records::Add(Stored(*this), pallet, SerializeFieldValues(pallet))) return false;
  id = pallet.id;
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
  if (!WithinBounds(pallet, kWording.update)) return false;
  return id_records::Update(Stored(*this), id, stored, pallet, SerializeFieldValues(pallet));
}

bool PalletConfigurationManager::DelPallet(int id) {
  return id_records::Delete(MapMutex(), m_pallet_table, *m_db, kPalletTable, id, "Delete pallet failed");
}

boost::shared_ptr<Pallet> PalletConfigurationManager::QueryPallet(int id) const {
  return id_records::Find(MapMutex(), m_pallet_table, id);
}

bool PalletConfigurationManager::ReadPallet(int id, Pallet& out) const {
  return id_records::Read(MapMutex(), m_pallet_table, id, out);
}

bool PalletConfigurationManager::IsIDExist(int id) { return id_records::Contains(MapMutex(), m_pallet_table, id); }

int PalletConfigurationManager::GetIDSet(std::vector<int>& ids) const {
  return id_records::Ids(MapMutex(), m_pallet_table, ids);
}
