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

// A palletising grid; the teach pendant carries this byte image (172 bytes,
// little-endian). Point k lies in layer k / (columns x rows), row and column within it;
// its place point is start_pos shifted by column x dis_xp, row x dis_yp and
// layer_offset + layer x (height + layer_offset) [mm]; its approach point adds Xa, Ya.
struct Pallet {
  Pallet();  // all zero, the quaternion of the start pose included

  int32_t id;
  int32_t tool_id;
  int32_t wobj_id;
  int32_t column_num;
  int32_t row_num;
  double dis_xp;  // [mm]
  double dis_yp;  // [mm]
  double height;  // [mm]
  double Xa;      // [mm]
  double Ya;      // [mm]
  int32_t layer_count;
  double layer_offset;  // [mm]
  RobPose start_pos;    // frame id not stored: 0 after a load
};
static_assert(sizeof(Pallet) == 172, "Pallet byte image is 172 bytes");
static_assert(offsetof(Pallet, dis_xp) == 20 && offsetof(Pallet, layer_count) == 60 &&
                  offsetof(Pallet, layer_offset) == 64 && offsetof(Pallet, start_pos) == 72,
              "Pallet layout");

#pragma pack(pop)

// Pallets ("pallet_conf_t"); ids are chosen by the teach pendant. Loaded once; every
// change writes the table first (a change of id deletes and re-adds in one
// transaction), then the map. The values are stored as given, but for the bounds of
// pallet_bounds: an add or update of a grid of more points, or an add beyond the number
// of pallets, is refused and changes nothing.
//
// Records are shared; an update overwrites the stored record in place under
// MapMutex(). The language's system symbols read m_pallet_table holding MapMutex();
// other readers take a copy with ReadPallet. Never call a write operation while
// holding MapMutex().
class PalletConfigurationManager : private boost::noncopyable {
 public:
  static PalletConfigurationManager* Instance();
  PalletConfigurationManager();
  virtual ~PalletConfigurationManager();

  bool Init();
  bool AddPallet(const Pallet& pallet, int& id);
  bool UpdatePallet(int id, const Pallet& pallet);
  bool DelPallet(int id);
  boost::shared_ptr<Pallet> QueryPallet(int id) const;
  bool ReadPallet(int id, Pallet& out) const;
  bool IsIDExist(int id);
  int GetIDSet(std::vector<int>& ids) const;
  std::vector<std::string> SerializeFieldValues(const Pallet& pallet);
  // Whether the grid of `pallet` holds points, no more than a pallet may, in no more
  // layers than a stack holds (the programs' points of a pallet); logged with `failed`
  // when not.
  static bool WithinBounds(const Pallet& pallet, const char* failed);
  // Row callback of the load (`pallet_table`: the map); 0 takes the row, non-zero refuses
  // it.
  static int InitialCallBack(void* pallet_table, int columns, char** values, char** names);

  static std::mutex& MapMutex();

  bool m_loaded = false;
  boost::shared_ptr<rc::db::DBInterface> m_db;
  std::map<int, boost::shared_ptr<Pallet>> m_pallet_table;
};

extern const char* const kPalletTable;
const std::vector<std::string>& PalletColumns();
