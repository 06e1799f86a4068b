// Compiler scopes: the four name scopes of a task, symbol and routine lookup, and the
// accessors statement actions use to reach tools, work objects, collision detection
// and force control.

#include <cstring>

#include <glog/logging.h>

#include "channel/robot/mechanical_unit.h"
#include "compiler/compiler.h"
#include "compiler/expression.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"

namespace {

const char kNoCurrentModule[] = "Get local symbol table failed, current effect module not vaild";

// A NUL-terminated text field of a fixed-size record.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// The table accessors hand out borrowed pointers; the compiler keeps ownership, so callers must
// not delete them.
SymbolTable* Compiler::GlobalSymbolTab() { return m_globalEnv.get(); }
SymbolTable* Compiler::TaskSymbolTab() { return m_taskEnv.get(); }

// Returns null while no module is current, and logs it; FindSymbol accepts that null, other
// callers must test for it.
SymbolTable* Compiler::LocalSymbolTab() {
  if (!m_curModule) {
    LOG(ERROR) << kNoCurrentModule;
    return nullptr;
  }
  return &m_curModule->Env();
}

// The routine's runtime content is itself the symbol table. The result is null with an empty
// stack, and otherwise valid only as long as something, normally the stack, still holds that
// content.
SymbolTable* Compiler::RoutineSymbolTab() { return m_routineStack->top().get(); }

RuntimeEnv::RoutineMap* Compiler::GlobalRoutineLocateTab() { return &m_globalEnv->Routines(); }
RuntimeEnv::RoutineMap* Compiler::TaskRoutineLocateTab() { return &m_taskEnv->Routines(); }
// Unlike the global and task maps this one can be null, and no error is logged for it.
RuntimeEnv::RoutineMap* Compiler::LocalRoutineLocateTab() { return m_curModule ? &m_curModule->Env().Routines() : nullptr; }

bool Compiler::GlobalUsedIdentifierTag(const std::string& name) { return m_globalEnv->InsertUsedIdentifier(name); }
bool Compiler::TaskUsedIdentifierTag(const std::string& name) { return m_taskEnv->InsertUsedIdentifier(name); }

bool Compiler::LocalUsedIdentifierTag(const std::string& name) {
  if (!m_curModule) {
    LOG(ERROR) << "Local used identifier tag failed, current effect module not vaild";
    // False here means that nothing was recorded, as there is no module to record the name in.
    return false;
  }
  return m_curModule->Env().InsertUsedIdentifier(name);
}

// The file must be spelled exactly as the path given to InitializeModuleRecord; neither links nor
// relative paths are resolved here.
boost::shared_ptr<ModuleRecord> Compiler::GetModuleRecord(const std::string& file) const {
  const auto it = m_modules.find(file);
  return it == m_modules.end() ? boost::shared_ptr<ModuleRecord>() : it->second;
}

SymbolTable* Compiler::FindModuleSymbolTab(const std::string& file) {
  boost::shared_ptr<ModuleRecord> m = GetModuleRecord(file);
  if (!m) {
    LOG(WARNING) << "Find module record failed, not exist file[" << file << "]";
    return nullptr;
  }
  return &m->Env();
}

// Searches the routine stack, so only a routine with runtime content there has a table to return.
// The local reference ends with this call, and the returned pointer then relies on the stack's own
// reference.
SymbolTable* Compiler::FindRoutineSymbolTab(const std::string& file, const std::string& routine) {
  boost::shared_ptr<RoutineRuntimeContent> content = m_routineStack->find(file, routine);
  if (!content) {
    LOG(WARNING) << "Not find routine runtime content with filePath[" << file << "], routineName[" << routine << "]";
    return nullptr;
  }
  return content.get();
}

// The scope number picks the table: `file` is used for 2 and 3, `routine` only for 3. SearchSymbol
// passes the scope stored in a VariableDeclareInfo straight in, so the cases must stay in step
// with those values.
SymbolTable* Compiler::FindSymbolTable(int scope, const std::string& file, const std::string& routine) {
  switch (scope) {
    case 0: return GlobalSymbolTab();
    case 1: return TaskSymbolTab();
    case 2: return FindModuleSymbolTab(file);
    case 3: return FindRoutineSymbolTab(file, routine);
    default:
      LOG(WARNING) << "Find Symbol table find, invalid scopeType[" << scope << "]";
      return nullptr;
  }
}

SymbolRecord* Compiler::FindSymbol(SymbolTable* table, const std::string& name) {
  return table ? table->GetMemberPtr(name) : nullptr;
}

// Searches from the innermost scope outwards, and the first hit wins: a name declared both in the
// running routine and globally yields the routine's record. Returns null when no scope has it.
SymbolRecord* Compiler::ScopedOrderSearchSymbol(const std::string& name) {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (top) {
    if (SymbolRecord* r = top->GetMemberPtr(name)) return r;
  }
  // Without a current module LocalSymbolTab gives null, FindSymbol passes it on as "not found",
  // and the search continues with the task scope.
  if (SymbolRecord* r = FindSymbol(LocalSymbolTab(), name)) return r;
  if (SymbolRecord* r = m_taskEnv->GetMemberPtr(name)) return r;
  return m_globalEnv->GetMemberPtr(name);
}

// Uses the same scope order as ScopedOrderSearchSymbol, so both agree on which declaration a name
// means; a change to one order needs the same change in the other.
int Compiler::QuerySymbolScopeType(const std::string& name) {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (top && top->GetMemberPtr(name)) return kIdentRoutine;
  if (m_curModule) {
    if (m_curModule->Env().GetMemberPtr(name)) return kIdentModule;
  } else {
    LOG(ERROR) << kNoCurrentModule;
  }
  if (m_taskEnv->GetMemberPtr(name)) return kIdentTask;
  if (m_globalEnv->GetMemberPtr(name)) return kIdentGlobal;
  // Reached only when no program scope has the name, so a declared variable hides a tool or signal
  // of the same name. The order of the tests also settles ties: a name known as both tool and work
  // object is reported as kIdentTool.
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  if (symbols->GetToolData(name)) return kIdentTool;
  if (symbols->GetWobjData(name)) return kIdentWobj;
  if (symbols->GetSignalSymbol(name)) return kIdentSignal;
  if (symbols->GetConveyorSymbol(name)) return kIdentConveyor;
  if (symbols->GetMaterialPalletAuxPointVariable(name)) return kIdentMaterialPallet;
  if (symbols->GetPalletAuxPointVariable(name)) return kIdentPallet;
  // The table pointer may be null, so it is tested before use; the name then falls through to
  // kIdentUnknown.
  if (g_system_variable_table && g_system_variable_table->GetMemberPtr(name)) return kIdentSystemVariable;
  return kIdentUnknown;
}

// Looks only in the scope that the info names. There is no fallback to a wider one: a name missing
// from the given routine is not found even if a global variable has it.
SymbolRecord* Compiler::SearchSymbol(const VariableDeclareInfo& info) {
  // The text fields are arrays of fixed size that may be filled without a terminating NUL, so
  // Field stops at the array's end as well.
  const std::string file = Field(info.file, sizeof info.file);
  const std::string routine = Field(info.routine, sizeof info.routine);
  SymbolTable* table = FindSymbolTable(static_cast<int>(info.scope), file, routine);
  if (!table) {
    LOG(WARNING) << "Not found symbol tab with scoped[" << info.scope << "], file[" << file << "], routine["
                 << routine << "]";
    return nullptr;
  }
  return table->GetMemberPtr(Field(info.name, sizeof info.name));
}

boost::shared_ptr<RoutineDefinitionInfo> Compiler::LocalRoutinDefInfo(const std::string& name) {
  return m_curModule ? m_curModule->Env().FindRoutine(name) : boost::shared_ptr<RoutineDefinitionInfo>();
}

// Searches the module given by its path, whichever module is current, and does not go on to task
// or global routines.
boost::shared_ptr<RoutineDefinitionInfo> Compiler::LocalRoutinDefInfo(const std::string& file, const std::string& name) {
  boost::shared_ptr<ModuleRecord> m = GetModuleRecord(file);
  if (!m) {
    LOG(ERROR) << "Not found local routine definition info";
    return boost::shared_ptr<RoutineDefinitionInfo>();
  }
  return m->Env().FindRoutine(name);
}

boost::shared_ptr<RoutineDefinitionInfo> Compiler::TaskRoutineDefInfo(const std::string& name) {
  return m_taskEnv->FindRoutine(name);
}

boost::shared_ptr<RoutineDefinitionInfo> Compiler::GlobalRoutineDefInfo(const std::string& name) {
  return m_globalEnv->FindRoutine(name);
}

// Routines are searched in module, task and global scope, in that order, so a module's own routine
// hides a global one. Without a current module the search simply starts at the task scope.
boost::shared_ptr<RoutineDefinitionInfo> Compiler::ScopedOrderSearchRoutine(const std::string& name) {
  if (m_curModule) {
    if (boost::shared_ptr<RoutineDefinitionInfo> d = m_curModule->Env().FindRoutine(name)) return d;
  }
  if (boost::shared_ptr<RoutineDefinitionInfo> d = m_taskEnv->FindRoutine(name)) return d;
  return GlobalRoutineDefInfo(name);
}

bool Compiler::ExistTool(const std::string& name) { return ToolManager::GetTool(name) != nullptr; }
bool Compiler::ExistWobj(const std::string& name) { return WobjManager::GetWobj(name) != nullptr; }
std::string Compiler::GetDefaultWobjName() { return WobjManager::GetDefaultWobjName(); }

// Decided by the work object named in the current motion info; a name that WobjManager does not
// know counts as not movable.
bool Compiler::IsConveyorTackingMode() {
  const Wobj* w = WobjManager::GetWobj(m_motionInfo.m_wobjName);
  return w != nullptr && w->movable;
}

bool Compiler::SystemPathCollisionDetectionEnable() {
  boost::shared_ptr<CollisionDetectionPara> p = CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams();
  // Missing parameters count as detection switched off.
  return p && p->state_path;
}

// Without a mechanical unit the request is dropped silently, and the level setter below behaves
// the same way.
void Compiler::SetPathCollisionDetectionEnableState(bool on) {
  if (m_mechUnit) m_mechUnit->SetVKPCDEnableState(on);
}

void Compiler::SetPathCollisionDetectionLevel(int level) {
  if (m_mechUnit) m_mechUnit->SetVKPCDLevel(level);
}

// Null when there is no mechanical unit, so callers must test the result before using force
// control.
RTT::TaskContext* Compiler::GetFCModule() { return m_mechUnit ? m_mechUnit->FCModule() : nullptr; }
