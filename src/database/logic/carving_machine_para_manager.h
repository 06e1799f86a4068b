#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

#pragma pack(push, 4)

// One carving-machine target slot; the teach pendant carries this byte image (188
// bytes, little-endian). Stored for the pendant only.
struct CarvingMachineRobtarget {
  CarvingMachineRobtarget();  // all zero

  int32_t id;
  char name_position[80];   // at most 79 characters
  char name_robtarget[80];  // at most 79 characters
  double offs_x;
  double offs_y;
  double offs_z;
};
static_assert(sizeof(CarvingMachineRobtarget) == 188, "CarvingMachineRobtarget byte image is 188 bytes");
static_assert(offsetof(CarvingMachineRobtarget, name_robtarget) == 84 &&
                  offsetof(CarvingMachineRobtarget, offs_x) == 164,
              "CarvingMachineRobtarget layout");

#pragma pack(pop)

// Carving-machine targets ("carving_machine_robtarget_t", created when missing): 18
// listed slots, ids 0-17, chosen by the pendant. Loaded once; adding a stored id
// replaces its row and record in one transaction, the map changed after the commit.
//
// Records are shared; readers on other threads hold MapMutex() or use
// QueryAllCarvingMachine, which copies. Never call a write operation while holding it.
class CarvingMachineRobtargetManager {
 public:
  static constexpr int kSlots = 18;

  static CarvingMachineRobtargetManager* Instance();
  virtual ~CarvingMachineRobtargetManager();
  CarvingMachineRobtargetManager(const CarvingMachineRobtargetManager&) = delete;
  CarvingMachineRobtargetManager& operator=(const CarvingMachineRobtargetManager&) = delete;

  // Creates the table when missing (true, nothing loaded: the next call loads), else
  // loads it once.
  bool Init();
  bool AddCarvingMachine(const CarvingMachineRobtarget& record, int& id);  // `id` read only
  bool DelCarvingMachine(int id);
  // Appends the 18 slots (blank where none is stored); always true.
  bool QueryAllCarvingMachine(std::vector<CarvingMachineRobtarget>& list);
  boost::shared_ptr<CarvingMachineRobtarget> QueryCarvingMachine(int id) const;
  bool IsIDExist(int id);
  int GetIDSet(std::vector<int>& ids) const;
  static int InitialCallBack(void* arg, int columns, char** values, char** names);

  static std::mutex& MapMutex();
  static std::map<int, boost::shared_ptr<CarvingMachineRobtarget>> m_machine_info_map;

 private:
  CarvingMachineRobtargetManager();

  bool m_loaded = false;
  boost::shared_ptr<rc::db::DBInterface> m_db;
};

extern const char* const kCarvingRobtargetTable;
extern const char* const kCarvingRobtargetCreateSql;
