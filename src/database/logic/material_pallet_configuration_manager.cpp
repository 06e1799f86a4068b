/*
 * Keeps material pallets, grids of cells taught through corner poses, in a map by id backed by a
 * database table, and computes where a cell lies. Init fills the map through InitialCallBack;
 * adding, updating, deleting and looking up go through the id_records helpers, which are handed
 * the map and its mutex. AddPallet and UpdatePallet first check the taught edges and the grid
 * size. GetMaterialPalletPoint repeats the edge check, turns its one-based number into an index
 * and interpolates between all four corners.
 */
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/dao/row_load.h"

#include <cmath>
#include <cstring>

#include <glog/logging.h>

#include "database/dao/db_manager.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/id_record_table.h"
#include "database/logic/pallet_bounds.h"
#include "database/logic/record_text.h"
#include "database/logic/row_reader.h"

const char* const kMaterialPalletTable = "material_pallet_conf_t";

// The order is shared: SerializeFieldValues lists its values in it, and InitialCallBack reads the
// result of a "select *" by the same positions. A column added or moved here has to change in
// both, and in the table itself.
const std::vector<std::string>& MaterialPalletColumns() {
  static const std::vector<std::string> columns = {
      "id",          "tool_id", "wobj_id",   "column_num",    "row_num",       "wobj_length", "wobj_width",
      "wobj_height", "dis_xp",  "dis_yp",    "start_pos",     "initial_pos_x", "initial_pos_y", "end_pos"};
  return columns;
}

namespace {

constexpr int kMaterialPalletColumns = 14;

const id_records::Wording kWording = {
    "Add MATERIAL_PALLET_CONF_TABLE failed", "Insert MATERIAL_PALLET_CONF_TABLE failed",
    "Update Material Pallet failed", "Update Material pallet failed"};

// Gathers what id_records::Add and id_records::Update work on: the database, the table name, the
// columns, the mutex, the map and the log texts.
id_records::Table<MaterialPallet> Stored(MaterialPalletConfigurationManager& m) {
  return {*m.m_db, kMaterialPalletTable, MaterialPalletColumns(), MaterialPalletConfigurationManager::MapMutex(),
          m.m_material_pallet_table, kWording};
}

// Column `i` as a pose of the pallet's corners.
bool ReadPose(RowReader& row, int i, RobPose& pose) {
  const char* text = nullptr;
  if (!row.Text(i, text)) return false;
  if (!rc::formatter::JsonDeserialization::Deserialize<RobPose>(text, pose)) {
    // The index doubles as the position in the column list, so a bad pose in column 11 is reported
    // as "initial_pos_x".
    return row.Fail("column " + MaterialPalletColumns()[i] + " holds no pose");
  }
  pose.frame.id = 0;  // not stored
  return true;
}

bool FiniteXY(const RobPose& p) { return std::isfinite(p.frame.x) && std::isfinite(p.frame.y); }

// Number of cells, 0 when a count is below 1 (no grid).
long long CellCount(const MaterialPallet& r) {
  if (r.column_num < 1 || r.row_num < 1) return 0;
  // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
  return static_cast<long long>(r.column_num) * r.row_num;
}

}  // namespace

MaterialPallet::MaterialPallet() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));  // trivially copyable, no padding holes
}

std::mutex& MaterialPalletConfigurationManager::MapMutex() {
  static std::mutex s_mutex;
  return s_mutex;
}

MaterialPalletConfigurationManager* MaterialPalletConfigurationManager::Instance() {
  static MaterialPalletConfigurationManager s_instance;
  return &s_instance;
}

MaterialPalletConfigurationManager::MaterialPalletConfigurationManager()
    : m_db(rc::db::DBManager::GetInstance()->GetRobVarDBInterface()) {
  MapMutex();  // made before the instance, so it outlives the instance's destructor
}

MaterialPalletConfigurationManager::~MaterialPalletConfigurationManager() {
  std::lock_guard<std::mutex> lock(MapMutex());
  m_material_pallet_table.clear();
  m_db.reset();
}

bool MaterialPalletConfigurationManager::Init() {
  // A second load into the filled map would meet ids that are already there, and the callback
  // refuses those as duplicates.
  if (m_loaded) return true;
  bool read = false;
  const int res = rc::db::LoadRows(*m_db, "select * from material_pallet_conf_t", InitialCallBack,
                                   &m_material_pallet_table, false, "material_pallet_conf_t", &read);
  m_loaded = read;
  if (res != rc::db::kDBOk) {
    LOG(ERROR) << "MATERIAL_PALLET_CONF_TABLE conf manager init failed";
    return false;
  }
  return true;
}

int MaterialPalletConfigurationManager::InitialCallBack(void* map, int count, char** values, char** names) {
  auto* table = static_cast<std::map<int, boost::shared_ptr<MaterialPallet>>*>(map);
  RowReader row(count, values, names);
  boost::shared_ptr<MaterialPallet> record(new MaterialPallet());
  MaterialPallet& r = *record;
  double real[5];
  // The chain stops at the first column that fails. The column count comes first, so positions 0
  // to 13 are known to exist before they are read.
  const bool ok = row.Columns(kMaterialPalletColumns) && row.Int(0, r.id) && row.Int(1, r.tool_id) &&
                  row.Int(2, r.wobj_id) && row.Int(3, r.column_num) && row.Int(4, r.row_num) &&
                  row.Reals(5, 5, real) && ReadPose(row, 10, r.start_pos) && ReadPose(row, 11, r.initial_pos_x) &&
                  ReadPose(row, 12, r.initial_pos_y) && ReadPose(row, 13, r.end_pos);
  if (!ok) return row.Refuse();
  // Reals started at column 5, so real[0] is wobj_length and real[4] is dis_yp from column 9.
  r.wobj_length = real[0], r.wobj_width = real[1], r.wobj_height = real[2], r.dis_xp = real[3], r.dis_yp = real[4];
  // Taken only for the insertion, once the whole row has been read; a refused row never reaches
  // the map.
  std::lock_guard<std::mutex> lock(MapMutex());
  if (!table->emplace(r.id, record).second) {
    return row.Refuse("a material pallet of the same id loaded before");
  }
  return 0;
}

std::vector<std::string> MaterialPalletConfigurationManager::SerializeFieldValues(const MaterialPallet& r) {
  using record_text::Int;
  using record_text::Real;
  using rc::formatter::JsonSerialization;
  return {Int(r.id),
          Int(r.tool_id),
          Int(r.wobj_id),
          Int(r.column_num),
          Int(r.row_num),
          Real(r.wobj_length),
          Real(r.wobj_width),
          Real(r.wobj_height),
          Real(r.dis_xp),
          Real(r.dis_yp),
          JsonSerialization::Serialize<RobPose>(r.start_pos),
          JsonSerialization::Serialize<RobPose>(r.initial_pos_x),
          JsonSerialization::Serialize<RobPose>(r.initial_pos_y),
          JsonSerialization::Serialize<RobPose>(r.end_pos)};
}

bool MaterialPalletConfigurationManager::CheckTaughtEdges(const MaterialPallet& r) {
  const double x_ab = r.initial_pos_x.frame.x - r.start_pos.frame.x;
  const double y_ab = r.initial_pos_x.frame.y - r.start_pos.frame.y;
  const double x_cd = r.end_pos.frame.x - r.initial_pos_y.frame.x;
  const double y_cd = r.end_pos.frame.y - r.initial_pos_y.frame.y;
  double difference = 0.0;
  bool pass = true;
  // With exactly one column or one row there is no pair of edges to compare, so the check passes
  // with a difference of 0, whatever the corners hold.
  if (r.column_num != 1 && r.row_num != 1) {
    if (!FiniteXY(r.start_pos) || !FiniteXY(r.initial_pos_x) || !FiniteXY(r.initial_pos_y) ||
        !FiniteXY(r.end_pos)) {
      // A corner that is not a number gives no edge to judge; it must not pass.
      difference = std::nan("");
      pass = false;
    } else if (x_ab != 0.0 && x_cd != 0.0) {
      difference = y_ab / x_ab - y_cd / x_cd;
    } else if (y_ab != 0.0 && y_cd != 0.0) {
      // Used when an edge has no extent in x, where y/x would divide by zero. The inverse slopes
      // are compared instead: edges (0, 100) and (1, 100) give 0 - 0.01 = -0.01.
      difference = x_ab / y_ab - x_cd / y_cd;
    } else {
      // Neither quotient exists for both edges, for example when one runs along x as (100, 0) and
      // the other along y as (0, 100), or when a corner was taught twice and its edge has no
      // length.
      difference = std::nan("");
      pass = false;
    }
    // A difference that is not finite (slopes beyond the double range) fails as well.
    if (pass) pass = std::isfinite(difference) && std::fabs(difference) <= kMaxSlopeDifference;
  }
  LOG(WARNING) << "料盘ID：" << r.id << "斜率差：" << difference << ", x_ab: " << x_ab << ", x_cd: " << x_cd
               << ", y_ab: " << y_ab << ", y_cd: " << y_cd;
  if (!pass) LOG(ERROR) << "料盘示教点错误，或误差过大，请参照使用手册重新示教!";
  return pass;
}

// Interpolates between all four corners: first down the left and right sides to the ends of the
// wanted row, then across between those ends. The grid therefore follows a pallet that is not
// quite a parallelogram, and its corner cells fall on the taught corners. On false `point` is left
// untouched.
bool MaterialPalletConfigurationManager::CalcPointPositionFour(const MaterialPallet& r, MaterialPalletPoint& point,
                                                               const int& index) {
  // When a count is below 1 this is 0 and every index is refused, so the divisions by column_num
  // below never meet a zero.
  const long long n = CellCount(r);
  if (index < 0 || index >= n) return false;
  // Cells are numbered along a row first: with 4 columns, index 6 is column 2 of row 1, both
  // counted from 0.
  const int c = index % r.column_num;
  const int row = index / r.column_num;
  const RobPose* corners[4] = {&r.start_pos, &r.initial_pos_x, &r.initial_pos_y, &r.end_pos};
  double out[3];
  for (int k = 0; k < 3; ++k) {
    const auto coord = [k](const RobPose* p) { return k == 0 ? p->frame.x : k == 1 ? p->frame.y : p->frame.z; };
    const double a = coord(corners[0]), b = coord(corners[1]), cc = coord(corners[2]), d = coord(corners[3]);
    // Example for x with 4 columns, 3 rows and corners 0, 300, 0, 330: d_ac is 0 and d_bd is 30 /
    // 2 = 15. Row 1 then runs from 0 to 315 in steps of 315 / 3 = 105, which puts column 2 at 210.
    const double d_ac = r.row_num > 1 ? (cc - a) / (r.row_num - 1) : 0.0;
    const double d_bd = r.row_num > 1 ? (d - b) / (r.row_num - 1) : 0.0;
    const double row_start = a + row * d_ac;
    const double row_end = b + row * d_bd;
    const double step = r.column_num > 1 ? (row_end - row_start) / (r.column_num - 1) : 0.0;
    // The first column leaves the step out, because 0 times an infinite step would be NaN.
    out[k] = c == 0 ? row_start : row_start + c * step;
  }
  point.index = index;
  point.x = out[0];
  point.y = out[1];
  point.z = out[2];
  return true;
}

// Works from three corners only, start_pos, initial_pos_x and initial_pos_y, and takes the grid as
// a parallelogram; end_pos is not used. It can differ from CalcPointPositionFour: with x corners
// 0, 300, 0, 330 on a grid of 4 columns and 3 rows, the last cell gets 300 here and 330 there.
bool MaterialPalletConfigurationManager::CalcPointPosition(MaterialPallet& r, MaterialPalletPoint& point,
                                                           const int& index) {
  const long long n = CellCount(r);
  if (index < 0 || index >= n) return false;
  const long long layer = index / n;
  const int k = static_cast<int>(index % n);
  const int row = k / r.column_num;
  const int c = k % r.column_num;
  const RobPose& a = r.start_pos;
  // There is one gap fewer than there are points: 4 columns over 300 give steps of 100. A single
  // column or row has no gap, and the zero step avoids a division by zero.
  const double col_x = r.column_num > 1 ? (r.initial_pos_x.frame.x - a.frame.x) / (r.column_num - 1) : 0.0;
  const double col_y = r.column_num > 1 ? (r.initial_pos_x.frame.y - a.frame.y) / (r.column_num - 1) : 0.0;
  const double col_z = r.column_num > 1 ? (r.initial_pos_x.frame.z - a.frame.z) / (r.column_num - 1) : 0.0;
  const double row_x = r.row_num > 1 ? (r.initial_pos_y.frame.x - a.frame.x) / (r.row_num - 1) : 0.0;
  const double row_y = r.row_num > 1 ? (r.initial_pos_y.frame.y - a.frame.y) / (r.row_num - 1) : 0.0;
  const double row_z = r.row_num > 1 ? (r.initial_pos_y.frame.z - a.frame.z) / (r.row_num - 1) : 0.0;
  point.index = index;
  point.x = a.frame.x + c * col_x + row * row_x;
  point.y = a.frame.y + c * col_y + row * row_y;
  point.z = a.frame.z + c * col_z + row * row_z + layer * r.wobj_height;
  LOG(INFO) << "point [" << index << "], cur_row: " << row << ", cur_column: " << c;
  LOG(INFO) << "X: " << point.x << ", Y: " << point.y << ", Z: " << point.z;
  LOG(INFO) << "ADD_X: cur_column * step_x: " << c * col_x << ", d_x * cur_row: " << row * row_x;
  LOG(INFO) << "ADD_Y: cur_row * step_y: " << row * row_y << ", d_y * cur_column: " << c * col_y;
  return true;
}

int MaterialPalletConfigurationManager::GetMaterialPalletPoint(const int& number, MaterialPallet& record,
                                                               MaterialPalletPoint& point) {
  // Comes before the number is looked at, so a badly taught pallet reports kTaughtEdgeFailed even
  // for a number outside the grid.
  if (!CheckTaughtEdges(record)) return kTaughtEdgeFailed;
  // Number 1 is the cell at start_pos, and a grid of 4 x 3 takes 1 to 12. Testing here also keeps
  // number - 1 from overflowing at the smallest int.
  if (number < 1) return kFailed;  // one-based: 0 and below name no cell
  return CalcPointPositionFour(record, point, number - 1) ? kOk : kFailed;
}

// Whether the grid of `r` has cells and no more than a pallet may hold; logged with
// `failed` when not.
bool MaterialPalletConfigurationManager::WithinBounds(const MaterialPallet& r, const char* failed) {
  // The sign carries the verdict: positive fits, zero means a count below 1, and negative means
  // more cells than allowed.
  const int64_t cells = pallet_bounds::GridPoints(r.column_num, r.row_num, 1);
  if (cells > 0) return true;
  if (cells == 0) {
    LOG(ERROR) << failed << ", column_num[" << r.column_num << "] row_num[" << r.row_num << "] below 1";
  } else {
    LOG(ERROR) << failed << ", " << r.column_num << " x " << r.row_num << " cells: a material pallet holds at most "
               << pallet_bounds::kMaxPoints;
  }
  return false;
}

int MaterialPalletConfigurationManager::AddPallet(const MaterialPallet& record, int& id) {
  if (!CheckTaughtEdges(record)) return kTaughtEdgeFailed;
  if (!WithinBounds(record, "Add MATERIAL_PALLET_CONF_TABLE failed")) return kFailed;
  {
    // The lock covers only the size test and is released before id_records::Add, which is handed
    // the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(MapMutex());
    if (m_material_pallet_table.size() >= pallet_bounds::kMaxPallets) {
      LOG(ERROR) << "Add MATERIAL_PALLET_CONF_TABLE failed: the controller holds at most "
                 << pallet_bounds::kMaxPallets << " material pallets";
      return kFailed;
    }
  }
  if (!id_records::Add(Stored(*this), record, SerializeFieldValues(record))) return kFailed;
  // The pallet is stored under the id the caller put in the record, and `id` is set only once that
  // has succeeded.
  id = record.id;
  return kOk;
}

int MaterialPalletConfigurationManager::UpdatePallet(int id, const MaterialPallet& in) {
  MaterialPallet record;
  {
    std::lock_guard<std::mutex> lock(MapMutex());  // `in` may be the stored record
    record = in;
  }
  if (!CheckTaughtEdges(record)) return kTaughtEdgeFailed;
  // The copy above had to release the mutex first, since this lookup uses it too. The shared
  // pointer keeps the stored record alive until the update is done, even if its map entry goes
  // away meanwhile.
  const boost::shared_ptr<MaterialPallet> stored = QueryPallet(id);
  if (!stored) {
    LOG(ERROR) << "Update Material Pallet failed, ID[" << id << "] not exist";
    return kFailed;
  }
  if (!WithinBounds(record, "Update Material Pallet failed")) return kFailed;
  return id_records::Update(Stored(*this), id, stored, record, SerializeFieldValues(record)) ? kOk : kFailed;
}

bool MaterialPalletConfigurationManager::DelPallet(int id) {
  return id_records::Delete(MapMutex(), m_material_pallet_table, *m_db, kMaterialPalletTable, id,
                            "Delete Material Pallet failed");
}

boost::shared_ptr<MaterialPallet> MaterialPalletConfigurationManager::QueryPallet(int id) const {
  return id_records::Find(MapMutex(), m_material_pallet_table, id);
}

// Fills a record of the caller's own, whereas QueryPallet gives a pointer to the one that
// UpdatePallet works on.
bool MaterialPalletConfigurationManager::ReadPallet(int id, MaterialPallet& out) const {
  return id_records::Read(MapMutex(), m_material_pallet_table, id, out);
}

int MaterialPalletConfigurationManager::GetIDSet(std::vector<int>& ids) const {
  return id_records::Ids(MapMutex(), m_material_pallet_table, ids);
}

bool MaterialPalletConfigurationManager::IsIDExist(int id) {
  return id_records::Contains(MapMutex(), m_material_pallet_table, id);
}
