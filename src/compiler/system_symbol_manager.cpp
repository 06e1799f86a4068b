/*
 * Keeps the named tools, work objects, conveyors and signals that programs look up, and passes
 * program edits of tools and work objects on to their owners. The tool, work-object and conveyor
 * builders share one path: copy m_peers under a shared lock, call the neighbour with no lock held,
 * fill a new table aside, then swap it in under the exclusive lock and retire the old one. Tool
 * and work-object symbols point into the neighbours' own records, while conveyor symbols hold
 * copies of settings. The mutex is not recursive, so methods that lock it must not be called while
 * it is held; Retire, FindConveyorLocked and ForEachConveyor instead rely on the caller's lock.
 */
#include "compiler/system_symbol_manager.h"

#include <cstring>

#include <glog/logging.h>

namespace {

// A view symbol onto a manager's record (the record is not owned by the symbol).
SystemSymbolManager::RecordPtr ViewSymbol(int type, void* record, const char* name) {
  // The symbol stores only the address, so whoever builds one must keep the record alive as long
  // as the symbol can be reached; the Init methods do so through m_heldTools and m_heldWobjs.
  SystemSymbolManager::RecordPtr r(new SymbolRecord());
  r->m_isReference = 1;
  // strnlen stops at 80 characters, so a name without a terminating zero within that length is cut
  // there. Code that looks the symbol up from the raw record must cut the name the same way.
  r->SetType(type).SetValuePtr(IdentValue(record)).SetName(std::string(name, strnlen(name, 80)));
  return r;
}

// This is a range test on the type numbers: every type from kTypeDI to kTypeGO is later cast to
// SignalT<int>, so a type placed between them must have that layout.
bool IsSignalType(int type) { return type >= kTypeDI && type <= kTypeGO; }

}  // namespace

SystemSymbolManager* SystemSymbolManager::Instance() {
  static SystemSymbolManager s_instance;  // thread-safe first use; lives until exit
  return &s_instance;
}

// All tables exist, though empty, from construction on, so the lookups can dereference them before
// Init has run and simply find nothing.
SystemSymbolManager::SystemSymbolManager()
    : m_toolTable(new SymbolTable()), m_wobjTable(new SymbolTable()), m_conveyorTable(new SymbolTable()),
      m_signalTable(new SymbolTable()), m_palletPointTable(new SymbolTable()),
      m_materialPalletPointTable(new SymbolTable()) {}

SystemSymbolManager::~SystemSymbolManager() = default;

void SystemSymbolManager::SetPeers(const SystemSymbolPeers& peers) {
  // The entries are replaced as a whole. Tables already built stay as they are until the next
  // rebuild reads the new entries.
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_peers = peers;
}

// ---------------------------------------------------------------- start-up builders

// Called with the mutex held exclusively, after the swap: `table` and `held` hold what
// the rebuild replaced.
void SystemSymbolManager::Retire(std::unique_ptr<SymbolTable>& table) {
  // Moving the pointer leaves the caller's `table` null, so the old table is not destroyed when
  // the builder returns and plain pointers handed out earlier still work.
  if (table) m_retiredTables.push_back(std::move(table));
}

template <typename Held>
void SystemSymbolManager::Retire(std::unique_ptr<SymbolTable>& table, std::vector<Held>& held) {
  // The records are kept along with the table because its symbols only point into them. Storing
  // them as shared pointers to const void lets tools and work objects share one list without
  // losing their own deleters.
  Retire(table);
  for (Held& record : held) m_retiredRecords.push_back(record);
  held.clear();
}

bool SystemSymbolManager::InitToolData() {
  SystemSymbolPeers peers;
  {
    // Copying the peers lets toolRecords run without the mutex, so a neighbour that calls back
    // into this class does not block on it.
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  std::vector<boost::shared_ptr<Tool>> tools;
  if (!peers.toolRecords.empty()) tools = peers.toolRecords();
  std::unique_ptr<SymbolTable> table(new SymbolTable());
  std::vector<boost::shared_ptr<Tool>> held;
  for (const boost::shared_ptr<Tool>& tool : tools) {
    if (!tool) continue;
    RecordPtr symbol = ViewSymbol(kTypeTool, tool.get(), tool->name);
    // A tool is held only if its symbol entered the table, which keeps the held list in step with
    // the symbols that point into it.
    if (table->AddMember(symbol)) held.push_back(tool);  // a second tool of a name is ignored
  }
  // The default tool (lowest id) is read-only for programs.
  if (!tools.empty() && tools.front()) {
    // The front tool was offered to the table first, so no later tool of the same name can be the
    // one found here. With an empty list, or a null first entry, no tool is made constant.
    SymbolRecord* first = table->GetMemberPtr(std::string(tools.front()->name, strnlen(tools.front()->name, 80)));
    if (first) first->m_storageType = kStorageConst;
  }
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // After the two swaps the locals hold the replaced table and its records, which is what Retire
  // expects. Both change under one lock, so the table in use always matches its held records.
  m_toolTable.swap(table);
  m_heldTools.swap(held);
  Retire(table, held);
  return true;
}

bool SystemSymbolManager::InitWobjData() {
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  std::vector<boost::shared_ptr<Wobj>> wobjs;
  if (!peers.wobjRecords.empty()) wobjs = peers.wobjRecords();
  std::unique_ptr<SymbolTable> table(new SymbolTable());
  std::vector<boost::shared_ptr<Wobj>> held;
  // The same rules as for tools apply: null entries are skipped, the first record of a name wins,
  // and the front one becomes constant.
  for (const boost::shared_ptr<Wobj>& wobj : wobjs) {
    if (!wobj) continue;
    RecordPtr symbol = ViewSymbol(kTypeWobj, wobj.get(), wobj->name);
    if (table->AddMember(symbol)) held.push_back(wobj);
  }
  if (!wobjs.empty() && wobjs.front()) {
    SymbolRecord* first = table->GetMemberPtr(std::string(wobjs.front()->name, strnlen(wobjs.front()->name, 80)));
    if (first) first->m_storageType = kStorageConst;
  }
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_wobjTable.swap(table);
  m_heldWobjs.swap(held);
  Retire(table, held);
  return true;
}

bool SystemSymbolManager::InitConveyorData() {
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  std::vector<ConveyorSymbolSettings> conveyors;
  if (!peers.conveyors.empty()) conveyors = peers.conveyors();
  std::unique_ptr<SymbolTable> table(new SymbolTable());
  for (const ConveyorSymbolSettings& c : conveyors) {
    RecordPtr symbol(new SymbolRecord(c.name, kTypeConveyor, 0, nullptr, 0));
    // Unlike tools, a conveyor symbol owns its value, so later changes of the settings reach it
    // only through the attribute and rename handlers or a rebuild.
    ConveyorSymbol& value = *static_cast<ConveyorSymbol*>(symbol->GetValue());
    value.m_conveyorId = c.id;
    value.m_deactivationForbidden = c.deactivation_forbidden;
    value.m_activateAfterStart = c.activate_after_start;
    // Each rebuild makes new values from the settings alone. The active flag and the handlers set
    // on the replaced symbols stay with those and are not carried over.
    table->AddMember(symbol);
  }
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_conveyorTable.swap(table);
  Retire(table);
  return true;
}

// ---------------------------------------------------------------- lookups

SymbolRecord* SystemSymbolManager::GetToolData(const std::string& name) const {
  // The lock covers the search only. The plain pointer stays usable after it is released because
  // replaced tables are retired, not freed.
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_toolTable->GetMemberPtr(name);
}

SymbolRecord* SystemSymbolManager::GetWobjData(const std::string& name) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_wobjTable->GetMemberPtr(name);
}

// The caller must already hold m_mutex, shared or exclusive; locking here again could deadlock.
SymbolRecord* SystemSymbolManager::FindConveyorLocked(const std::string& name) const {
  return m_conveyorTable->GetMemberPtr(name);
}

SymbolRecord* SystemSymbolManager::GetConveyorSymbol(const std::string& name) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return FindConveyorLocked(name);
}

SystemSymbolManager::RecordPtr SystemSymbolManager::GetSignalSymbol(const std::string& name) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_signalTable->GetMemberPtrByName(name);
}

bool SystemSymbolManager::TryGetSignalSymbol(const std::string& name, RecordPtr& out) const {
  // The attempt never blocks, which a real-time caller needs. A false result says nothing about
  // the signal itself, whereas true with an empty `out` means that no signal has this name.
  boost::shared_lock<boost::shared_mutex> lock(m_mutex, boost::try_to_lock);
  if (!lock.owns_lock()) return false;
  out = m_signalTable->GetMemberPtrByName(name);
  return true;
}

SystemSymbolManager::RecordPtr SystemSymbolManager::GetSignalVariableByName(const std::string& name) const {
  return GetSignalSymbol(name);
}

int SystemSymbolManager::GetSignalVariablesByType(int type, std::list<RecordPtr>& out) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  return m_signalTable->GetVariablesByType(type, out);
}

bool SystemSymbolManager::AddSignalSymbol(RecordPtr record) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  return m_signalTable->AddMember(record);
}

bool SystemSymbolManager::RemoveSignalSymbol(RecordPtr record) {
  // DelMember takes a reference, so an empty pointer has to be refused before it is dereferenced.
  if (!record) return false;
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  return m_signalTable->DelMember(*record);
}

// Only the table lets go of its records; a caller that still holds a shared pointer from a lookup
// keeps its signal alive.
void SystemSymbolManager::ClearAllSignalSymbol() {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_signalTable->Clear();
}

void SystemSymbolManager::UnbindSystemSignal() {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  for (const auto& m : m_signalTable->Members()) {
    if (IsSignalType(m.second->GetType()) && m.second->GetValue())
      static_cast<SignalT<int>*>(m.second->GetValue())->m_systemInput = false;
  }
}

void SystemSymbolManager::UnbindSignalSuperviseEvent() {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  for (const auto& m : m_signalTable->Members()) {
    if (!IsSignalType(m.second->GetType()) || !m.second->GetValue()) continue;
    SignalT<int>& s = *static_cast<SignalT<int>*>(m.second->GetValue());
    // A signal with a supervise mutex has its callback cleared under that mutex, so code that
    // takes the same mutex does not see the callback change midway. The manager lock alone
    // protects the table, not this field.
    if (s.m_superviseMutex) {
      std::lock_guard<RTT::os::Mutex> supervise(*s.m_superviseMutex);
      s.m_superviseCallback = nullptr;
    } else {
      s.m_superviseCallback = nullptr;
    }
  }
}

// ---------------------------------------------------------------- conveyors

template <typename F>
void SystemSymbolManager::ForEachConveyor(F&& f) const {
  // The callback returns true to end the walk and false to go on. It gets a modifiable reference
  // although the method is const, so callers that change a conveyor must hold the mutex
  // exclusively.
  for (const auto& m : m_conveyorTable->Members()) {
    if (m.second->GetType() == kTypeConveyor && m.second->GetValue())
      if (f(*static_cast<ConveyorSymbol*>(m.second->GetValue()))) return;
  }
}

bool SystemSymbolManager::IsAnyConveyorActive() const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  bool any = false;
  // The assignment is also the return value, so the walk ends at the first active conveyor and
  // `any` keeps its answer.
  ForEachConveyor([&](ConveyorSymbol& c) { return any = c.m_active; });
  return any;
}

int SystemSymbolManager::GetActivateConveyorIDSet(std::set<int>& ids) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  // Clearing first drops whatever the caller's set held. The result is the number of distinct ids,
  // so two active conveyors with the same id count as one.
  ids.clear();
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_active) ids.insert(c.m_conveyorId);
    return false;
  });
  return static_cast<int>(ids.size());
}

int SystemSymbolManager::GetDeActivateConveyorIDSet(std::set<int>& ids) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  ids.clear();
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (!c.m_active) ids.insert(c.m_conveyorId);
    return false;
  });
  return static_cast<int>(ids.size());
}

bool SystemSymbolManager::GetConveyorState(int id, ConveyorSymbol& out) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  bool found = false;
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_conveyorId != id) return false;
    // The whole value is copied, handlers included, so the caller can use it after the lock is
    // gone without seeing later starts or stops.
    out = c;
    return found = true;
  });
  return found;
}

bool SystemSymbolManager::GetConveyorState(const std::string& name, ConveyorSymbol& out) const {
  boost::shared_lock<boost::shared_mutex> lock(m_mutex);
  SymbolRecord* r = FindConveyorLocked(name);
  if (!r || r->GetType() != kTypeConveyor || !r->GetValue()) return false;
  out = *static_cast<ConveyorSymbol*>(r->GetValue());
  return true;
}

void SystemSymbolManager::OnConveyorStart(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // The walk goes on after a match, so every conveyor with this id is switched; an unknown id
  // changes nothing.
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_conveyorId == id) c.m_active = true;
    return false;
  });
}

void SystemSymbolManager::OnConveyorStop(int id) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_conveyorId == id) c.m_active = false;
    return false;
  });
}

bool SystemSymbolManager::SetupConveyorActHandler(int id, boost::function<bool()> handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  bool found = false;
  // Only the first conveyor with the id gets the handler, and false tells the caller that it was
  // not installed anywhere. An empty handler removes the previous one.
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_conveyorId != id) return false;
    c.m_activateHandler = handler;
    return found = true;
  });
  return found;
}

bool SystemSymbolManager::SetupConveyorDeactHandler(int id, boost::function<bool()> handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  bool found = false;
  ForEachConveyor([&](ConveyorSymbol& c) {
    if (c.m_conveyorId != id) return false;
    c.m_deactivateHandler = handler;
    return found = true;
  });
  return found;
}

// ---------------------------------------------------------------- renames

void SystemSymbolManager::OnSymbolNameChang(const std::string& oldName, const std::string& newName,
                                            SysSymbolType kind) {
  if (oldName.empty() || oldName == newName) return;
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  // A kind other than the three listed gives a null table and leaves everything unchanged.
  SymbolTable* table = kind == kTool ? m_toolTable.get()
                       : kind == kWobj ? m_wobjTable.get()
                       : kind == kConveyor ? m_conveyorTable.get() : nullptr;
  if (!table) return;
  SymbolRecord* symbol = table->GetMemberPtr(oldName);
  if (symbol) symbol->SetName(newName);  // the entry keeps its key (the UUID's hash)
}

void SystemSymbolManager::RenameMovableWobjs(const std::string& oldName, const std::string& newName) {
  SystemSymbolPeers peers;
  {
    // The mutex is held only to copy the entries, since both wobjRecords and editWobjRecords run
    // neighbour code.
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    peers = m_peers;
  }
  if (peers.wobjRecords.empty()) return;
  const std::vector<boost::shared_ptr<Wobj>> wobjs = peers.wobjRecords();
  // The edit captures locals by reference, so editWobjRecords has to run it before returning and
  // must not store it for later.
  const boost::function<void()> edit = [&wobjs, &oldName, &newName] {
    for (const boost::shared_ptr<Wobj>& w : wobjs) {
      if (!w || !w->movable) continue;
      if (std::string(w->mec_unit, strnlen(w->mec_unit, sizeof w->mec_unit)) != oldName) continue;
      // Zeroing the whole field first and copying at most its size minus one keeps the name
      // terminated: a 40-character name in a 32-byte field would keep its first 31 characters.
      std::memset(w->mec_unit, 0, sizeof w->mec_unit);
      std::memcpy(w->mec_unit, newName.data(), std::min(newName.size(), sizeof w->mec_unit - 1));
    }
  };
  if (peers.editWobjRecords.empty()) edit();
  else peers.editWobjRecords(edit);
}

void SystemSymbolManager::UpdateMovableObjectMUName(const std::string& oldName, const std::string& newName) {
  RenameMovableWobjs(oldName, newName);
}

void SystemSymbolManager::OnConveyorNameChange(const std::string& oldName, const std::string& newName) {
  // Movable work objects name their conveyor in mec_unit, so both places must change together or
  // the link by name breaks.
  OnSymbolNameChang(oldName, newName, kConveyor);
  RenameMovableWobjs(oldName, newName);
}

void SystemSymbolManager::OnConveyoraAttrChange(const ConveyorSymbolSettings& oldSettings,
                                                const ConveyorSymbolSettings& newSettings) {
  if (!oldSettings.name.empty() && oldSettings.name != newSettings.name)
    OnSymbolNameChang(oldSettings.name, newSettings.name, kConveyor);
  RenameMovableWobjs(oldSettings.name, newSettings.name);
  // The lock is taken only now because the two renames above lock for themselves. The search uses
  // the new name, which the symbol carries once the rename is done.
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  SymbolRecord* symbol = FindConveyorLocked(newSettings.name);
  if (symbol && symbol->GetType() == kTypeConveyor && symbol->GetValue())
    static_cast<ConveyorSymbol*>(symbol->GetValue())->m_deactivationForbidden = newSettings.deactivation_forbidden;
}

// ---------------------------------------------------------------- write-back

void SystemSymbolManager::ConfigureResetToolHandler(const boost::function<bool(int)>& handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_resetToolHandler = handler;
}

void SystemSymbolManager::ConfigureResetWobjHandler(const boost::function<bool(int)>& handler) {
  boost::unique_lock<boost::shared_mutex> lock(m_mutex);
  m_resetWobjHandler = handler;
}

void SystemSymbolManager::OnToolChange(Tool* tool) {
  if (!tool) return;
  boost::function<bool(int)> handler;
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    handler = m_resetToolHandler;
    peers = m_peers;
  }
  // This comes before the handler check, since the program has already written into the shared
  // record even when no update follows.
  if (!peers.toolEdited.empty()) peers.toolEdited();
  // The manager's update calls back for renames, so no lock is held from here on.
  if (handler.empty()) return;
  // The id is checked before the update, so a tool its manager does not know is neither stored nor
  // announced.
  if (peers.checkToolExist.empty() || !peers.checkToolExist(tool->id)) return;
  if (!peers.updateTool.empty()) peers.updateTool(*tool);
  // The handler runs after the update, so it finds the new data in place. Its result does not stop
  // the notification.
  handler(tool->id);
  if (!peers.sendCommand.empty()) peers.sendCommand(RC_NOTIFY_DATA_CHANGE, 0, tool, sizeof(Tool));
}

void SystemSymbolManager::OnWobjChange(Wobj* wobj) {
  if (!wobj) return;
  boost::function<bool(int)> handler;
  SystemSymbolPeers peers;
  {
    boost::shared_lock<boost::shared_mutex> lock(m_mutex);
    handler = m_resetWobjHandler;
    peers = m_peers;
  }
  // Without a reset handler the change is not passed on at all; with one, the order is as for
  // tools: existence check, update, handler, notification.
  if (handler.empty()) return;
  if (peers.checkWobjExist.empty() || !peers.checkWobjExist(wobj->id)) return;
  if (!peers.updateWobj.empty()) peers.updateWobj(*wobj);
  handler(wobj->id);
  if (!peers.sendCommand.empty()) peers.sendCommand(RC_NOTIFY_DATA_CHANGE, 1, wobj, sizeof(Wobj));
}
