#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"
#include "database/logic/pose_records.h"

#pragma pack(push, 4)

// A material pallet: column_num x row_num cells taught by four corners, A (first cell
// of the first row), B (last cell of the first row), C (first cell of the last row)
// and D (last cell of the last row). The teach pendant carries this byte image (460
// bytes, little-endian). Only X, Y, Z of the corners enter the cell positions [mm].
struct MaterialPallet {
  MaterialPallet();  // all zero, the quaternions of the poses included

  int32_t id;
  int32_t tool_id;
  int32_t wobj_id;
  int32_t column_num;  // cells from A to B
  int32_t row_num;     // cells from A to C
  double wobj_length;  // X shift of the approach points [mm]
  double wobj_width;   // Y shift of the approach points [mm]
  double wobj_height;  // layer pitch of the three-point method [mm]
  double dis_xp;       // stored and carried only
  double dis_yp;
  RobPose start_pos;      // A
  RobPose initial_pos_x;  // B
  RobPose initial_pos_y;  // C
  RobPose end_pos;        // D
};
static_assert(sizeof(MaterialPallet) == 460, "MaterialPallet byte image is 460 bytes");
static_assert(offsetof(MaterialPallet, wobj_length) == 20 && offsetof(MaterialPallet, start_pos) == 60 &&
                  offsetof(MaterialPallet, initial_pos_x) == 160 && offsetof(MaterialPallet, initial_pos_y) == 260 &&
                  offsetof(MaterialPallet, end_pos) == 360,
              "MaterialPallet layout");

// One computed cell position (28 bytes, the pendant's point reply) [mm].
struct MaterialPalletPoint {
  int32_t index = 0;  // zero-based cell index
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
static_assert(sizeof(MaterialPalletPoint) == 28, "MaterialPalletPoint byte image is 28 bytes");

#pragma pack(pop)

// Material pallets ("material_pallet_conf_t"); ids are chosen by the teach pendant.
// Loaded once; every change writes the table first (a change of id deletes and re-adds
// in one transaction), then the map. An add or update of a grid without cells or of more
// cells than pallet_bounds allows, or an add beyond the number of material pallets, is
// refused and changes nothing. Computes the cell positions.
//
// Records are shared; an update overwrites the stored record in place under
// MapMutex(). The language's system symbols read m_material_pallet_table holding
// MapMutex(); other readers take a copy with ReadPallet. Never call a write operation
// while holding MapMutex().
class MaterialPalletConfigurationManager : private boost::noncopyable {
 public:
  // Results of add, update and the point request.
  enum Result : int { kOk = 0, kTaughtEdgeFailed = 1, kFailed = 2 };
  static constexpr double kMaxSlopeDifference = 10.0;

  static MaterialPalletConfigurationManager* Instance();
  MaterialPalletConfigurationManager();
  virtual ~MaterialPalletConfigurationManager();

  bool Init();
  int AddPallet(const MaterialPallet& record, int& id);
  int UpdatePallet(int id, const MaterialPallet& record);
  bool DelPallet(int id);
  boost::shared_ptr<MaterialPallet> QueryPallet(int id) const;
  bool ReadPallet(int id, MaterialPallet& out) const;
  int GetIDSet(std::vector<int>& ids) const;
  bool IsIDExist(int id);

  // Cell `number` (one-based) of `record`: 0 point set, 1 taught-edge check failed,
  // 2 the number is outside the grid (or the grid has no cells).
  int GetMaterialPalletPoint(const int& number, MaterialPallet& record, MaterialPalletPoint& point);
  // Bilinear interpolation of the four corners; cells row by row, columns fastest.
  // False (point untouched) for an index outside 0 .. columns x rows - 1 or a count
  // below 1.
  bool CalcPointPositionFour(const MaterialPallet& record, MaterialPalletPoint& point, const int& index);
  // Three-point method (A, B, C) with layers of wobj_height; same bounds.
  bool CalcPointPosition(MaterialPallet& record, MaterialPalletPoint& point, const int& index);

  std::vector<std::string> SerializeFieldValues(const MaterialPallet& record);
  static int InitialCallBack(void* map, int count, char** values, char** names);

  static std::mutex& MapMutex();

  bool m_loaded = false;
  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::map<int, boost::shared_ptr<MaterialPallet>> m_material_pallet_table;

 private:
  // The taught-edge check: the first and last rows (AB, CD) must be near parallel.
  bool CheckTaughtEdges(const MaterialPallet& record);
  static bool WithinBounds(const MaterialPallet& record, const char* failed);
};

extern const char* const kMaterialPalletTable;
const std::vector<std::string>& MaterialPalletColumns();
