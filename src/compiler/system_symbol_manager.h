#pragma once

// Process-wide holder of the symbols every robot program can name without declaring
// them: tools, work objects, conveyors, I/O signal variables, pallet points, box areas
// and the home record; writes program changes of tools and work objects back.
//
// Locking: one manager mutex guards the tables' structure (shared for lookups, exclusive
// for rebuilds and signal-table changes); lookups hand out shared pointers, or plain
// pointers to records that stay allocated for the life of the process.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "compiler/symbol_record.h"
#include "compiler/symbol_record_struct.h"
#include "compiler/symbol_table.h"
#include "database/logic/pose_records.h"

// Notification id of a changed tool (argument 0) or work object (argument 1).
constexpr uint16_t RC_NOTIFY_DATA_CHANGE = 158;

// Conveyor settings the conveyor symbols copy.
struct ConveyorSymbolSettings {
  int32_t id = 0;
  std::string name;
  bool activate_after_start = false;
  bool deactivation_forbidden = false;
};

// Pallet settings the pallet point variables are generated from ("pallet_conf_t").
struct PalletSettings {
  int32_t id = 0;
  int32_t column_num = 0;
  int32_t row_num = 0;
  double dis_xp = 0.0;   // spacing between columns along X [mm]
  double dis_yp = 0.0;   // spacing between rows along Y [mm]
  double height = 0.0;   // layer height [mm]
  double Xa = 0.0;       // approach offsets [mm]
  double Ya = 0.0;
  int32_t layer_count = 0;
  double layer_offset = 0.0;
  RobPose start_pos;  // taught pose of the first point
};

// Material pallet settings ("material_pallet_conf_t"); the point positions come from the
// material-pallet manager's corner interpolation.
struct MaterialPalletSettings {
  int32_t id = 0;
  int32_t column_num = 0;
  int32_t row_num = 0;
  double wobj_length = 0.0;  // approach offsets [mm]
  double wobj_width = 0.0;
  RobPose start_pos;  // taught pose of the first point
};

// Fifteen numbered boxes programs define and test positions against [mm].
struct BoxLimitArea {
  double m_xMin = 0.0;
  double m_xMax = 0.0;
  double m_yMin = 0.0;
  double m_yMax = 0.0;
  double m_zMin = 0.0;
  double m_zMax = 0.0;
  bool m_isDefined = false;
};

// The home position record, mirrored from the five OPERATIONAL_ORIGIN_* variables.
struct HomeRecordData {
  double m_homeData[7] = {0, 0, 0, 0, 0, 0, 0};  // [deg] axes 1-6, then the track
  int32_t m_homeOrder[7] = {0, 0, 0, 0, 0, 0, 0};
  bool m_homeEnable = false;
  bool m_homeDataState = false;
  double m_homeOffset[7] = {0, 0, 0, 0, 0, 0, 0};
};

// What the system symbols need of their neighbours. Start-up fills it from the tool,
// work-object and conveyor managers, the pallet managers, the teach-pendant server and
// the top-level controller; an empty entry means that neighbour is not there (yet).
struct SystemSymbolPeers {
  // Tool manager: its records in ascending id (shared with the manager, which changes
  // them in place), whether an id exists, and the update (database + record).
  boost::function<std::vector<boost::shared_ptr<Tool>>()> toolRecords;
  boost::function<bool(int)> checkToolExist;
  boost::function<int(const Tool&)> updateTool;
  // Told after a program wrote into one of those records in place, whether or not the
  // update follows, so that the manager's readers see the record changed.
  boost::function<void()> toolEdited;
  // Work-object manager, the same.
  boost::function<std::vector<boost::shared_ptr<Wobj>>()> wobjRecords;
  boost::function<bool(int)> checkWobjExist;
  boost::function<int(const Wobj&)> updateWobj;
  // Runs an in-place edit of the work-object records while readers of the manager are
  // held off; empty: the edit runs directly.
  boost::function<void(const boost::function<void()>&)> editWobjRecords;
  // Conveyor settings in ascending id.
  boost::function<std::vector<ConveyorSymbolSettings>()> conveyors;
  // Pallets and material pallets in ascending id, and the material-pallet point
  // position (X, Y, Z [mm]) of point `index`; false when the index is out of range.
  boost::function<std::vector<PalletSettings>()> pallets;
  boost::function<std::vector<MaterialPalletSettings>()> materialPallets;
  boost::function<bool(int id, int index, double& x, double& y, double& z)> materialPalletPoint;
  // Teach-pendant notification: id, argument, payload, length.
  boost::function<void(uint16_t, uint16_t, const void*, int)> sendCommand;
  // The top-level controller's "SaveSymbolValue" operation (0 success); empty: not ready.
  boost::function<int(SymbolRecord*)> saveSymbolValue;
};

class SystemSymbolManager {
 public:
  enum SysSymbolType { kTool = 0, kWobj = 1, kConveyor = 2 };
  typedef boost::shared_ptr<SymbolRecord> RecordPtr;

  // Current point of one pallet and its place in the point list.
  struct PalletizingContent {
    RecordPtr m_currentTarget;
    RecordPtr m_pointArray;
    RecordPtr m_currentApproach;
    RecordPtr m_approachArray;
    uint32_t m_pointIndex = 0;
    uint32_t m_pointCount = 0;
    void PalletReset();
    void PalletEnd();
  };
  struct MaterialPalletizingContent : PalletizingContent {
    void MaterialPalletReset() { PalletReset(); }
    void MaterialPalletEnd() { PalletEnd(); }
  };

  static constexpr unsigned kBoxAreaCount = 15;

  static SystemSymbolManager* Instance();
  virtual ~SystemSymbolManager();

  // Start-up (before Init) and tests: the neighbours the manager talks to.
  void SetPeers(const SystemSymbolPeers& peers);

  // Builds every system symbol: home record, tools, work objects, pallet points and,
  // with `conveyors`, the conveyor symbols. False (nothing built) when a home variable
  // is missing from the system variable table.
  bool Init(bool conveyors);

  // --- tools, work objects, conveyors, signals (names compared exactly) ---
  SymbolRecord* GetToolData(const std::string& name) const;
  SymbolRecord* GetWobjData(const std::string& name) const;
  SymbolRecord* GetConveyorSymbol(const std::string& name) const;
  RecordPtr GetSignalSymbol(const std::string& name) const;
  // As GetSignalSymbol, for a real-time thread: only where the tables are free this moment.
  // False (`out` untouched) where a rebuild or a signal-table change holds them or waits
  // for them.
  bool TryGetSignalSymbol(const std::string& name, RecordPtr& out) const;
  // Holds the tables as a rebuild or a signal-table change does, until the lock is let go
  // (for tests of the readers that must not wait for such a change).
  boost::unique_lock<boost::shared_mutex> HoldTables() { return boost::unique_lock<boost::shared_mutex>(m_mutex); }
  // A copy of the table's pointer (empty when none), so it stays valid across changes.
  RecordPtr GetSignalVariableByName(const std::string& name) const;
  int GetSignalVariablesByType(int type, std::list<RecordPtr>& out) const;
  bool AddSignalSymbol(RecordPtr record);
  bool RemoveSignalSymbol(RecordPtr record);
  void ClearAllSignalSymbol();
  void UnbindSystemSignal();
  void UnbindSignalSuperviseEvent();
  bool IsAnyConveyorActive() const;
  int GetActivateConveyorIDSet(std::set<int>& ids) const;
  int GetDeActivateConveyorIDSet(std::set<int>& ids) const;
  // A copy of the conveyor symbol's value (by conveyor id or by name), taken under the
  // lock its writers hold; false when there is none.
  bool GetConveyorState(int id, ConveyorSymbol& out) const;
  bool GetConveyorState(const std::string& name, ConveyorSymbol& out) const;
  void OnConveyorStart(int id);
  void OnConveyorStop(int id);
  bool SetupConveyorActHandler(int id, boost::function<bool()> handler);
  bool SetupConveyorDeactHandler(int id, boost::function<bool()> handler);
  void OnSymbolNameChang(const std::string& oldName, const std::string& newName, SysSymbolType kind);
  void OnConveyoraAttrChange(const ConveyorSymbolSettings& oldSettings, const ConveyorSymbolSettings& newSettings);
  void OnConveyorNameChange(const std::string& oldName, const std::string& newName);
  void UpdateMovableObjectMUName(const std::string& oldName, const std::string& newName);

  // --- pallets ---
  bool InitPalletRobTarget();
  bool ReinitPalletAuxPointVariables() { return InitPalletRobTarget(); }
  bool InitMaterialPalletRobTarget();
  bool ReinitMaterialPalletAuxPointVariables() { return InitMaterialPalletRobTarget(); }
  // Copies of the table's pointers (empty when none): they stay valid across rebuilds.
  RecordPtr GetPalletAuxPointVariable(const std::string& name) const;
  RecordPtr GetMaterialPalletAuxPointVariable(const std::string& name) const;
  bool PalletReset(int id);
  bool PalletEnd(int id);
  bool MaterialPalletReset(int id);
  bool MaterialPalletEnd(int id);

  // --- box areas (k in 1..15) ---
  bool SetBoxArea(unsigned k, const BoxLimitArea& area);
  bool ResetBoxArea(unsigned k);
  void ResetBoxArea();
  bool IsBoxAreaLimitDefined(unsigned k) const;
  bool InBoxArea(unsigned k, double x, double y, double z) const;

  // --- home record ---
  HomeRecordData GetHomeRecordData() const;
  // Writes and saves the five home variables; the record is kept only when all five
  // saves succeed. On a failure the variables get their old values back (in memory and,
  // for those already saved, in the database).
  bool UpDateHomeRecordData(const HomeRecordData& record);
  // Held by a writer around reading, changing and saving the home record, so that two
  // tasks' changes never overwrite each other.
  boost::mutex& HomeRecordEditMutex() { return m_homeEditMutex; }
  // The top-level controller's save operation is there.
  bool IsSymbolSaveReady() const;

  void ConfigureResetToolHandler(const boost::function<bool(int)>& handler);
  void ConfigureResetWobjHandler(const boost::function<bool(int)>& handler);
  // Stores a changed tool / work object through its manager, calls the reset handler
  // with its id and tells the teach pendant. Nothing happens before the handler is
  // installed or for an id the manager does not hold.
  void OnToolChange(Tool* tool);
  void OnWobjChange(Wobj* wobj);

 private:
  SystemSymbolManager();
  bool InitToolData();
  bool InitWobjData();
  bool InitConveyorData();
  void RenameMovableWobjs(const std::string& oldName, const std::string& newName);
  SymbolRecord* FindConveyorLocked(const std::string& name) const;
  template <typename F>
  void ForEachConveyor(F&& f) const;

  mutable boost::shared_mutex m_mutex;  // guards every member below
  SystemSymbolPeers m_peers;
  std::unique_ptr<SymbolTable> m_toolTable;
  std::unique_ptr<SymbolTable> m_wobjTable;
  std::unique_ptr<SymbolTable> m_conveyorTable;
  std::unique_ptr<SymbolTable> m_signalTable;
  std::unique_ptr<SymbolTable> m_palletPointTable;
  std::map<int, boost::shared_ptr<PalletizingContent>> m_palletContents;
  std::unique_ptr<SymbolTable> m_materialPalletPointTable;
  std::map<int, boost::shared_ptr<MaterialPalletizingContent>> m_materialPalletContents;
  BoxLimitArea m_boxAreas[kBoxAreaCount];
  boost::function<bool(int)> m_resetToolHandler;
  boost::function<bool(int)> m_resetWobjHandler;
  HomeRecordData m_homeRecord;
  boost::mutex m_homeEditMutex;
  // The managers' tool and work-object records the symbols point into, held so that a
  // record deleted by its manager outlives the symbol that refers to it.
  std::vector<boost::shared_ptr<Tool>> m_heldTools;
  std::vector<boost::shared_ptr<Wobj>> m_heldWobjs;
  // Tool, work-object and conveyor tables replaced by a rebuild, with the records their
  // symbols point into: the lookups hand out plain pointers that a program may keep, so a
  // rebuild never frees them. Rebuilds follow configuration changes, which are rare.
  std::vector<std::unique_ptr<SymbolTable>> m_retiredTables;
  std::vector<boost::shared_ptr<const void>> m_retiredRecords;
  void Retire(std::unique_ptr<SymbolTable>& table);
  template <typename Held>
  void Retire(std::unique_ptr<SymbolTable>& table, std::vector<Held>& held);
};
