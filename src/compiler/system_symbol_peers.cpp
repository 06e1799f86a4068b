/*
 * Lets the system symbols read and edit the tool, work-object, conveyor and pallet tables through
 * plain functions whose addresses are packed into a SystemSymbolPeers. The list functions lock the
 * owning manager's table, walk it and return a vector, so callers iterate after the lock is gone.
 * Tools and work objects come back as handles to the live records, conveyors and pallets as
 * structures filled from chosen fields. In the other direction, two hooks carry renames and
 * conveyor changes to SystemSymbolManager.
 */
#include "compiler/system_symbol_peers.h"

#include <cstring>
#include <mutex>

#include "database/logic/conveyor_para_manager.h"
#include "database/logic/material_pallet_configuration_manager.h"
#include "database/logic/pallet_configuration_manager.h"
#include "database/logic/teach_data_hooks.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"

namespace system_symbol_peers {

namespace {

// The managers keep their cached records for the life of the process.
template <typename T>
boost::shared_ptr<T> Unowned(T* p) {
  // The deleter does nothing, so dropping the last handle leaves the manager's record in place;
  // equally, holding a handle does not prolong the record's life.
  return boost::shared_ptr<T>(p, [](T*) {});
}

ConveyorSymbolSettings Settings(const ConveyorPara& c) {
  ConveyorSymbolSettings s;
  s.id = c.id;
  // strnlen bounds the copy: a name that fills its whole array has no NUL, and assigning `c.name`
  // alone would read past the end.
  s.name.assign(c.name, strnlen(c.name, sizeof c.name));
  s.activate_after_start = c.activate_after_start != 0;
  s.deactivation_forbidden = c.deactivation_forbidden != 0;
  return s;
}

std::vector<boost::shared_ptr<Tool>> ToolRecords() {
  std::vector<boost::shared_ptr<Tool>> out;
  std::lock_guard<std::mutex> lock(ToolManager::TableMutex());
  // The mutex covers the walk over the table, not later access to the fields: the handles returned
  // point at the live records.
  for (const auto& t : ToolManager::m_tool_table) out.push_back(Unowned(t.second));
  return out;
}

bool CheckToolExist(int id) { return ToolManager::GetInstance()->CheckToolExist(id); }

int UpdateTool(const Tool& t) {
  const Tool copy = t;  // the argument may be the cached record the update writes
  return ToolManager::GetInstance()->UpdateTool(copy);
}

std::vector<boost::shared_ptr<Wobj>> WobjRecords() {
  std::vector<boost::shared_ptr<Wobj>> out;
  std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
  for (const auto& w : WobjManager::m_wobj_table) out.push_back(Unowned(w.second));
  return out;
}

bool CheckWobjExist(int id) { return WobjManager::GetInstance()->CheckWobjExist(id); }

int UpdateWobj(const Wobj& w) {
  // Copied for the same reason as in UpdateTool: a handle from WobjRecords points at the cached
  // record, so `w` may be the one being updated.
  const Wobj copy = w;
  return WobjManager::GetInstance()->UpdateWobj(copy);
}

void EditWobjRecords(const boost::function<void()>& edit) {
  // The mutex is not recursive, so `edit` must not call WobjRecords or anything else that takes
  // TableMutex; it would deadlock on itself.
  std::lock_guard<std::mutex> lock(WobjManager::TableMutex());
  edit();
}

std::vector<ConveyorSymbolSettings> Conveyors() {
  std::vector<ConveyorSymbolSettings> out;
  std::lock_guard<std::mutex> lock(ConveyorParaManager::MapMutex());
  // Entries without a record are skipped, because Settings dereferences what it is given.
  for (const auto& c : ConveyorParaManager::g_conveyor_map)
    if (c.second) out.push_back(Settings(*c.second));
  return out;
}

std::vector<PalletSettings> Pallets() {
  std::vector<PalletSettings> out;
  PalletConfigurationManager* manager = PalletConfigurationManager::Instance();
  std::lock_guard<std::mutex> lock(PalletConfigurationManager::MapMutex());
  for (const auto& entry : manager->m_pallet_table) {
    const Pallet& p = *entry.second;
    PalletSettings s;
    s.id = p.id;
    s.column_num = p.column_num;
    s.row_num = p.row_num;
    s.dis_xp = p.dis_xp;
    s.dis_yp = p.dis_yp;
    s.height = p.height;
    s.Xa = p.Xa;
    s.Ya = p.Ya;
    s.layer_count = p.layer_count;
    s.layer_offset = p.layer_offset;
    s.start_pos = p.start_pos;
    out.push_back(s);
  }
  return out;
}

std::vector<MaterialPalletSettings> MaterialPallets() {
  std::vector<MaterialPalletSettings> out;
  MaterialPalletConfigurationManager* manager = MaterialPalletConfigurationManager::Instance();
  std::lock_guard<std::mutex> lock(MaterialPalletConfigurationManager::MapMutex());
  for (const auto& entry : manager->m_material_pallet_table) {
    const MaterialPallet& p = *entry.second;
    MaterialPalletSettings s;
    s.id = p.id;
    s.column_num = p.column_num;
    s.row_num = p.row_num;
    s.wobj_length = p.wobj_length;
    s.wobj_width = p.wobj_width;
    s.start_pos = p.start_pos;
    out.push_back(s);
  }
  return out;
}

bool MaterialPalletPointOf(int id, int index, double& x, double& y, double& z) {
  MaterialPalletConfigurationManager* manager = MaterialPalletConfigurationManager::Instance();
  MaterialPallet pallet;
  MaterialPalletPoint point;
  // The order matters: the point is calculated from `pallet`, which ReadPallet has to fill first.
  // If either call fails, x, y and z keep the caller's values.
  if (!manager->ReadPallet(id, pallet) || !manager->CalcPointPositionFour(pallet, point, index)) return false;
  x = point.x;
  y = point.y;
  z = point.z;
  return true;
}

void RenameSymbol(const std::string& oldName, const std::string& newName, int kind) {
  // The hook passes the kind as a plain int and the cast checks nothing, so the numbers the
  // managers send must match the enumerators of SysSymbolType.
  SystemSymbolManager::Instance()->OnSymbolNameChang(oldName, newName,
                                                     static_cast<SystemSymbolManager::SysSymbolType>(kind));
}

void ConveyorChanged(const ConveyorPara& oldRecord, const ConveyorPara& newRecord) {
  // Both records are reduced by Settings to id, name and the two flags. A change of
  // counts_per_meter alone therefore arrives as two equal settings.
  SystemSymbolManager::Instance()->OnConveyoraAttrChange(Settings(oldRecord), Settings(newRecord));
}

}  // namespace

// Works on its own copy and overwrites just the entries assigned below, so entries the caller set
// for other neighbours pass through unchanged.
SystemSymbolPeers WithTeachData(SystemSymbolPeers p) {
  p.toolRecords = &ToolRecords;
  p.checkToolExist = &CheckToolExist;
  p.updateTool = &UpdateTool;
  p.toolEdited = &ToolManager::NoteChange;
  p.wobjRecords = &WobjRecords;
  p.checkWobjExist = &CheckWobjExist;
  p.updateWobj = &UpdateWobj;
  p.editWobjRecords = &EditWobjRecords;
  p.conveyors = &Conveyors;
  p.pallets = &Pallets;
  p.materialPallets = &MaterialPallets;
  p.materialPalletPoint = &MaterialPalletPointOf;
  return p;
}

void InstallTeachDataHooks() {
  teach_data_hooks::SetSymbolRenameHook(&RenameSymbol);
  teach_data_hooks::SetConveyorAttrHook(&ConveyorChanged);
}

}  // namespace system_symbol_peers
