#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"

#pragma pack(push, 4)

// One carving-machine time slot; the teach pendant carries this byte image (172 bytes,
// little-endian). Stored for the pendant only.
struct CarvingMachineTime {
  CarvingMachineTime();  // all zero

  int32_t id;
  char name_time[80];         // at most 79 characters
  char name_double_type[80];  // at most 79 characters
  double time_value;
};
static_assert(sizeof(CarvingMachineTime) == 172, "CarvingMachineTime byte image is 172 bytes");
static_assert(offsetof(CarvingMachineTime, name_double_type) == 84 && offsetof(CarvingMachineTime, time_value) == 164,
              "CarvingMachineTime layout");

#pragma pack(pop)

// Carving-machine times ("carving_machine_time_t", created when missing): 18 listed
// slots, ids 0-17. Every Init reads the table again; adding a stored id replaces its
// row and record in one transaction, the map changed after the commit.
//
// Records are shared; readers on other threads hold MapMutex() or use
// QueryAllCarvingTime, which copies. Never call a write operation while holding it.
class CarvingMachineTimeManager {
 public:
  static constexpr int kSlots = 18;

  static CarvingMachineTimeManager* Instance();
  virtual ~CarvingMachineTimeManager();
  CarvingMachineTimeManager(const CarvingMachineTimeManager&) = delete;
  CarvingMachineTimeManager& operator=(const CarvingMachineTimeManager&) = delete;

  // Creates the table when missing (true, nothing read), else reads it into the map.
  bool Init();
  bool AddTimeRecord(CarvingMachineTime& record);  // under record.id
  bool DelTimeRecord(int id);
  bool QueryAllCarvingTime(std::vector<CarvingMachineTime>& list) const;  // 18 slots; true
  boost::shared_ptr<CarvingMachineTime> QueryTimeRecord(int id) const;
  bool IsIDExist(int id);
  int GetIDSet(std::vector<int>& ids) const;
  static int InitialCallBack(void* arg, int columns, char** values, char** names);

  static std::mutex& MapMutex();
  static std::map<int, boost::shared_ptr<CarvingMachineTime>> m_machine_time_map;

 private:
  CarvingMachineTimeManager();

  boost::shared_ptr<rc::db::DBInterface> m_db;
};

extern const char* const kCarvingTimeTable;
extern const char* const kCarvingTimeCreateSql;
