#pragma once

// Process-wide holder of the symbols every robot program can name without declaring
// them: tools, work objects, conveyors, I/O signal variables, pallet points, box areas
// and the home record; writes program changes of tools and work objects back.
//
// Locking: one manager mutex guards the tables' structure (shared for lookups, exclusive
// for rebuilds and signal-table changes); lookups hand out shared pointers or pointers
// to records that live as long as the process-wide managers keep them.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/symbol_table.h"

// Notification id of a changed tool (argument 0) or work object (argument 1).
constexpr uint16_t RC_NOTIFY_DATA_CHANGE = 158;

// Conveyor settings the conveyor symbols copy.
struct ConveyorSymbolSettings {
  int32_t id = 0;
  std::string name;
  bool activate_after_start = false;
  bool deactivation_forbidden = false;
};

// What the system symbols need of their neighbours. Start-up fills it from the tool,
// work-object and conveyor managers, the pallet managers, the teach-pendant server and
// the top-level controller; an empty entry means that neighbour is not there (yet).
struct SystemSymbolPeers {
  // Tool manager: its records in ascending id (kept alive by the manager and changed in
  // place), the lowest-id record, whether an id exists, and the update (database + record).
  boost::function<std::vector<boost::shared_ptr<Tool>>()> toolRecords;
  boost::function<bool(int)> checkToolExist;
  boost::function<int(const Tool&)> updateTool;
  // Work-object manager, the same.
  boost::function<std::vector<boost::shared_ptr<Wobj>>()> wobjRecords;
  boost::function<bool(int)> checkWobjExist;
  boost::function<int(const Wobj&)> updateWobj;
  // Conveyor settings in ascending id.
  boost::function<std::vector<ConveyorSymbolSettings>()> conveyors;
  // Teach-pendant notification: id, argument, payload, length.
  boost::function<void(uint16_t, uint16_t, const void*, int)> sendCommand;
  // The top-level controller's "SaveSymbolValue" operation (0 success); empty: not ready.
  boost::function<int(SymbolRecord*)> saveSymbolValue;
};

class SystemSymbolManager {
 public:
  enum SysSymbolType { kTool = 0, kWobj = 1, kConveyor = 2 };

  static SystemSymbolManager* Instance();
  virtual ~SystemSymbolManager();

  // Start-up (before Init) and tests: the neighbours the manager talks to.
  void SetPeers(const SystemSymbolPeers& peers);

  void ConfigureResetToolHandler(const boost::function<bool(int)>& handler);
  void ConfigureResetWobjHandler(const boost::function<bool(int)>& handler);
  // Stores a changed tool / work object through its manager, calls the reset handler
  // with its id and tells the teach pendant. Nothing happens before the handler is
  // installed or for an id the manager does not hold.
  void OnToolChange(Tool* tool);
  void OnWobjChange(Wobj* wobj);

 private:
  SystemSymbolManager();

  mutable boost::shared_mutex m_mutex;
  SystemSymbolPeers m_peers;
  boost::function<bool(int)> m_resetToolHandler;
  boost::function<bool(int)> m_resetWobjHandler;
};
