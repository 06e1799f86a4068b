// Error recording of the current line, and PERS variables: the process-wide table of
// global PERS variables shared by all tasks, and the write-back into the module files.
//
// The shared value of a global PERS variable is a copy of its own, kept in the table:
// every task writes its own variable and hands the new value over (under the table's
// lock), and reads the shared value into its variable (under the same lock) before use,
// so no task reads a variable that another task's thread writes.

#include <list>

#include <glog/logging.h>

#include "alarm/alarm_manager.h"
#include "compiler/compiler.h"
#include "util/preprocessor_utility.h"

namespace {

// PERS values that could not be written into their module file; argument: task and module.
constexpr const char* kAlarmPersNotWritten = "43151";

}  // namespace

std::map<std::string, boost::shared_ptr<PersVariableRecord>> Compiler::m_global_pers_variable_map;
boost::mutex Compiler::m_global_pers_mutex;

std::string Compiler::LocationText(const std::string& path, unsigned line) const {
  std::string text;
  // Paths of the project lie under the workspace; the location names them from there.
  const std::string workspace = VELKL::WorkspaceDir();
  if (path.size() > workspace.size() && path.compare(0, workspace.size(), workspace) == 0)
    text = m_taskName + " " + path.substr(workspace.size());
  else if (path.size() > VELKL::kWorkspaceDir.size())
    text = m_taskName + " " + path.substr(VELKL::kWorkspaceDir.size());
  if (line != 0) text += " line " + std::to_string(line) + ": ";
  return text;
}

void Compiler::ReportError(int level, const std::string& code, const std::string& argument) {
  if (m_errorLevel != kErrorNone) return;
  m_errorLevel = level;
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (top && top->Module()) m_errorArg = LocationText(top->Module()->FilePath(), top->Current() - 1);
  else m_errorArg = argument;
  m_errorCode = code;
}

void Compiler::GenerateErrorArgList(const std::string& path, unsigned line) { m_errorArg = LocationText(path, line); }

void Compiler::GenerateSyntaxErrorInfo(const std::string& path, const std::string& code, unsigned line) {
  GenerateErrorArgList(path, line);
  m_errorCode = code;
  LOG(ERROR) << "Program Syntax error[" << code << "]" << "$" << m_errorArg;
}

std::string Compiler::ParaTypeError(const std::string& name) {
  return "para type error after " + name + "(" + name + "后接变量类型错误!)";
}

SymbolRecord* Compiler::GetGlobalPersVariable(const std::string& name) {
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(name);
  return it == m_global_pers_variable_map.end() || !it->second ? nullptr : it->second->variable.get();
}

void Compiler::UpdateGlobalPersVariable(SymbolRecord* variable) {
  if (!variable) return;
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(variable->GetName());
  if (it == m_global_pers_variable_map.end() || !it->second || !it->second->variable) return;
  SymbolRecord& shared = *it->second->variable;
  if (&shared != variable) shared.AssignValue(*variable);
}

void Compiler::RefreshFromGlobalPers(SymbolRecord& variable) {
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(variable.GetName());
  if (it == m_global_pers_variable_map.end() || !it->second || !it->second->variable) return;
  SymbolRecord& shared = *it->second->variable;
  if (&shared == &variable) return;
  // The task's own copy is written whatever its storage says: it mirrors the shared value.
  const int storage = variable.m_storageType;
  variable.m_storageType = kStorageVar;
  variable.AssignValue(shared);
  variable.m_storageType = storage;
}

namespace {

int ElementTypeOf(const SymbolRecord& r) { return r.GetType() == kTypeArray ? r.GetMemberType() : r.GetType(); }

// Where the storage `part` views lies in the storage of `variable`: the byte offset, the
// element type and count of the part. False when the part is not inside the variable.
struct PartPlace {
  std::size_t offset = 0;
  int type = kTypeNone;
  int count = 0;
};

bool PlaceOf(const SymbolRecord& variable, const SymbolRecord& part, PartPlace& place) {
  const char* base = static_cast<const char*>(variable.GetValue());
  const char* at = static_cast<const char*>(part.GetValue());
  const int whole = symbol_storage::ElementSize(ElementTypeOf(variable)) * variable.GetArrayMemberNum();
  place.type = ElementTypeOf(part);
  place.count = part.GetArrayMemberNum();
  const int size = symbol_storage::ElementSize(place.type) * place.count;
  if (base == nullptr || at == nullptr || size <= 0 || at < base || at + size > base + whole) return false;
  place.offset = static_cast<std::size_t>(at - base);
  return true;
}

bool IsWhole(const SymbolRecord& variable, const SymbolRecord& part) {
  return part.GetValue() == variable.GetValue() && part.GetType() == variable.GetType() &&
         part.GetArrayMemberNum() == variable.GetArrayMemberNum();
}

}  // namespace

SymbolRecord* Compiler::GlobalPersOf(const SymbolRecord& part) {
  if (part.m_scope != kScopeGlobal || part.m_storageType != kStoragePers) return nullptr;
  SymbolRecord* variable = GlobalSymbolTab()->GetMemberPtr(part.GetName());
  return variable != nullptr && variable->m_storageType == kStoragePers ? variable : nullptr;
}

void Compiler::HandPersToTable(const SymbolRecord& written) {
  SymbolRecord* variable = GlobalPersOf(written);
  if (variable == nullptr) return;
  // A record that views no part of the variable's storage (the value a line such as
  // "g++" yields) stands for the whole variable, which the line has written.
  PartPlace place;
  if (IsWhole(*variable, written) || !PlaceOf(*variable, written, place)) {
    UpdateGlobalPersVariable(variable);
    return;
  }
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(variable->GetName());
  if (it == m_global_pers_variable_map.end() || !it->second || !it->second->variable) return;
  SymbolRecord& shared = *it->second->variable;
  // The shared copy has the variable's type and shape (its registration checks them).
  if (!shared.EqualInTypeAndSize(variable) || !shared.GetValue()) return;
  symbol_storage::CopyElements(place.type, static_cast<char*>(shared.GetValue()) + place.offset, written.GetValue(),
                               place.count);
}

void Compiler::RefreshPersFromTable(SymbolRecord& part) {
  SymbolRecord* variable = GlobalPersOf(part);
  if (variable == nullptr) return;
  PartPlace place;
  if (IsWhole(*variable, part) || !PlaceOf(*variable, part, place)) {
    RefreshFromGlobalPers(*variable);
    return;
  }
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(variable->GetName());
  if (it == m_global_pers_variable_map.end() || !it->second || !it->second->variable) return;
  SymbolRecord& shared = *it->second->variable;
  if (&shared == variable || !shared.EqualInTypeAndSize(variable) || !shared.GetValue()) return;
  symbol_storage::CopyElements(place.type, part.GetValue(), static_cast<const char*>(shared.GetValue()) + place.offset,
                               place.count);
}

int Compiler::GlobalPersTaskCount(const std::string& name) {
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  const auto it = m_global_pers_variable_map.find(name);
  return it == m_global_pers_variable_map.end() || !it->second ? 0 : it->second->taskCount;
}

bool Compiler::RegisterGlobalPersVariables() {
  std::list<SymbolTable::RecordPtr> pers;
  for (const auto& m : m_globalEnv->Members())
    if (m.second->m_storageType == kStoragePers) pers.push_back(m.second);
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  for (const SymbolTable::RecordPtr& v : pers) {
    const std::string& name = v->GetName();
    auto it = m_global_pers_variable_map.find(name);
    if (it == m_global_pers_variable_map.end()) {
      boost::shared_ptr<PersVariableRecord> record(new PersVariableRecord());
      record->variable.reset(new SymbolRecord(*v, 0));
      record->variable->m_storageType = kStorageVar;  // the shared copy takes every task's value
      record->taskCount = 1;
      m_global_pers_variable_map[name] = record;
    } else if (it->second->variable->EqualInTypeAndSize(v.get())) {
      if (it->second->variable->GetType() == kTypeArray && it->second->variable->GetMemberType() == kTypeTasks &&
          !it->second->variable->TasksTypeVariableEqualTo(v.get())) {
        ReportError(kErrorSyntax, "43146", name);
        return false;
      }
      ++it->second->taskCount;
    } else {
      ReportError(kErrorSyntax, "43140", name);
      return false;
    }
    m_registeredPers.insert(name);
  }
  return true;
}

void Compiler::ReleaseGlobalPersVariables() {
  // Only the counts this task took are given back.
  boost::mutex::scoped_lock lock(m_global_pers_mutex);
  for (const std::string& name : m_registeredPers) {
    const auto it = m_global_pers_variable_map.find(name);
    if (it == m_global_pers_variable_map.end()) continue;
    if (--it->second->taskCount <= 0) m_global_pers_variable_map.erase(it);
  }
  m_registeredPers.clear();
}

bool Compiler::HavePERSVars() const {
  for (const auto& m : m_modules)
    if (m.second->m_hasPersDecl) return true;
  return false;
}

void Compiler::FlushPERSVars() {
  if (!HavePERSVars()) return;
  std::list<SymbolTable::RecordPtr> pers;
  m_globalEnv->GetVariablesByStorageType(kStoragePers, pers);
  m_taskEnv->GetVariablesByStorageType(kStoragePers, pers);
  for (auto& m : m_modules) m.second->Env().GetVariablesByStorageType(kStoragePers, pers);
  for (const SymbolTable::RecordPtr& v : pers) v->FlushPERSVarDeclStmt();
  for (auto& m : m_modules) {
    ModuleRecord& module = *m.second;
    if (!module.IsLoaded() || !module.m_hasPersDecl || module.FlushOriginalFile()) continue;
    // The values stay in memory, but the file keeps the old ones, which the next start
    // would take: the operator is told.
    AlarmManager* alarms = m_alarms != nullptr ? m_alarms : AlarmManager::Instance();
    alarms->ReportLogInfo(kAlarmPersNotWritten, ALARM_SOURCE_PROGRAM, LocationText(module.FilePath(), 0),
                          ALARM_LEVEL_MINOR, false);
  }
}
