/*
 * Builds the process-wide state that statements of the robot language touch and takes it down
 * again. The constructor fills the caller's symbol table, makes it the global one, creates the
 * teach records, overrides some language services and then calls Install, which hands callbacks to
 * the SystemSymbolManager singleton and has it rebuild its tables. These callbacks and services
 * capture the world's own address, so the destructor replaces them before the members go. Signals
 * added later live in the singleton's table, not in the world.
 */
#include "support/statement_world.h"

#include <cstring>

namespace varnos {
namespace test {

namespace {

// Zeroes the whole field and copies at most 79 bytes, so the text always ends in a zero and a
// longer name is cut.
void SetName(char (&field)[80], const std::string& name) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, name.c_str(), sizeof field - 1);
}

}  // namespace

boost::shared_ptr<Tool> MakeTool(int id, const std::string& name) {
  boost::shared_ptr<Tool> t(new Tool());
  t->id = id;
  SetName(t->name, name);
  return t;
}

// The conveyor name lands in mec_unit and is the work object's link to a conveyor: "belt" carries
// "conv1", the name of the first conveyor setting.
boost::shared_ptr<Wobj> MakeWobj(int id, const std::string& name, bool movable, const std::string& conveyor) {
  boost::shared_ptr<Wobj> w(new Wobj());
  w->id = id;
  SetName(w->name, name);
  w->movable = movable;
  SetName(w->mec_unit, conveyor);
  return w;
}

// Keeps only a reference to the table, so the caller's table must outlive this object.
StatementWorld::StatementWorld(SymbolTable& table) : variables(table) {
  int seven = 7, bytes = 128;
  for (const char* name : {"OPERATIONAL_ORIGIN_ENABLE", "OPERATIONAL_ORIGIN_DATA_STATE"}) {
    variables.AddMember(new SymbolRecord(name, kTypeBool, 0, nullptr, 0));
  }
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA", kTypeArray, 1, &seven, kTypeDouble));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ORDER", kTypeArray, 1, &seven, kTypeInt));
  variables.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_OFFSET", kTypeArray, 1, &seven, kTypeDouble));
  variables.AddMember(new SymbolRecord("GLOBAL_MEMORY_IO", kTypeArray, 1, &bytes, kTypeByte));
  g_system_variable_table = &variables;
  tools = {MakeTool(1, "tool0"), MakeTool(2, "tool1"), MakeTool(3, "gripper")};
  wobjs = {MakeWobj(1, "wobj0"), MakeWobj(2, "wobj1"), MakeWobj(3, "belt", true, "conv1"),
           MakeWobj(4, "belt2", true, "conv2")};
  conveyorSettings = {{4, "conv1", false, false}, {9, "conv2", false, true}};

  // Starts from the services already in place, so the ones not replaced here keep working.
  LanguageServices services = GetLanguageServices();
  services.nowNSecs = [this] { return nowNs; };
  services.trackEnabled = [this](bool& on) {
    on = track;
    return trackReady;
  };
  services.robotModelHelper = &model;
  services.conveyor = [this](int id) {
    auto it = conveyors.find(id);
    // An id without an executor gives a null pointer. The map starts empty, so each id does so
    // until a test adds its conveyor.
    return it == conveyors.end() ? boost::shared_ptr<ConveyorUnit>() : boost::shared_ptr<ConveyorUnit>(it->second);
  };
  SetLanguageServices(services);
  Install();
}

// Peers are replaced by empty ones before the final Init, so that Init no longer calls into this
// object.
StatementWorld::~StatementWorld() {
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  symbols->ClearAllSignalSymbol();
  symbols->ResetBoxArea();
  symbols->ConfigureResetToolHandler(boost::function<bool(int)>());
  symbols->ConfigureResetWobjHandler(boost::function<bool(int)>());
  symbols->SetPeers(SystemSymbolPeers());
  conveyorSettings.clear();
  tools.clear();
  wobjs.clear();
  pallets.clear();
  symbols->Init(true);  // empties the tool, work-object, conveyor and pallet tables
  // Cleared only while it still points here, so a table that someone else has set since stays in
  // place.
  if (g_system_variable_table == &variables) g_system_variable_table = nullptr;
  SetLanguageServices(LanguageServices());
}

// The record callbacks return copies of the lists, but the shared pointers in them lead to the
// same tools and work objects that the test holds.
void StatementWorld::Install() {
  SystemSymbolPeers p;
  p.toolRecords = [this] { return tools; };
  p.checkToolExist = [this](int id) {
    for (auto& t : tools) {
      if (t->id == id) return true;
    }
    return false;
  };
  p.updateTool = [this](const Tool& t) {
    saved.push_back(std::string("tool ") + t.name);
    return 0;
  };
  p.wobjRecords = [this] { return wobjs; };
  p.checkWobjExist = [this](int id) {
    for (auto& w : wobjs) {
      if (w->id == id) return true;
    }
    return false;
  };
  p.updateWobj = [this](const Wobj& w) {
    saved.push_back(std::string("wobj ") + w.name);
    return 0;
  };
  p.conveyors = [this] { return conveyorSettings; };
  p.pallets = [this] { return pallets; };
  p.sendCommand = [this](uint16_t id, uint16_t arg, const void*, int) {
    notifications.push_back(std::to_string(id) + " " + std::to_string(arg));
  };
  // Read only here, so a changed saveReady takes effect at the next Install; failSave is read at
  // each save and works at once.
  if (saveReady) {
    p.saveSymbolValue = [this](SymbolRecord* r) {
      // The name is recorded before the outcome is decided, so a save made to fail is listed too.
      saved.push_back(r->GetName());
      return r->GetName() == failSave ? 1 : 0;
    };
  }
  SystemSymbolManager* symbols = SystemSymbolManager::Instance();
  symbols->SetPeers(p);
  symbols->ConfigureResetToolHandler([](int) { return true; });
  symbols->ConfigureResetWobjHandler([](int) { return true; });
  symbols->Init(true);
}

// The type must be one whose record stores a SignalT<int>, because the value is cast without a
// check. The value, limit and mutexes are allocated before the record enters the signal table,
// where others can find it.
StatementWorld::RecordPtr StatementWorld::AddSignal(const std::string& name, int type, int value, int max,
                                                    bool bound, bool system) {
  RecordPtr r(new SymbolRecord(name, type, 0, nullptr, 0));
  SignalT<int>& s = *static_cast<SignalT<int>*>(r->GetValue());
  s.m_value.reset(new int(value));
  s.m_maxValue.reset(new int(max));
  s.m_valueMutex.reset(new boost::mutex);
  s.m_superviseMutex.reset(new boost::mutex);
  s.m_bound = bound;
  s.m_systemInput = system;
  SystemSymbolManager::Instance()->AddSignalSymbol(r);
  return r;
}

StatementWorld::RecordPtr StatementWorld::AddAnalog(const std::string& name, double value, bool bound) {
  RecordPtr r(new SymbolRecord(name, kTypeAO, 0, nullptr, 0));
  AOSignal& a = *static_cast<AOSignal*>(r->GetValue());
  a.m_value.reset(new double(value));
  a.m_valueMutex.reset(new boost::mutex);
  a.m_followEnabled.reset(new bool(false));
  a.m_bound = bound;
  SystemSymbolManager::Instance()->AddSignalSymbol(r);
  return r;
}

// Gives -1 for an unknown name. It suits signals made by AddSignal only, as an analog record holds
// another type.
int StatementWorld::SignalValue(const std::string& name) {
  RecordPtr r = SystemSymbolManager::Instance()->GetSignalSymbol(name);
  return r ? *static_cast<SignalT<int>*>(r->GetValue())->m_value : -1;
}

}  // namespace test
}  // namespace varnos
