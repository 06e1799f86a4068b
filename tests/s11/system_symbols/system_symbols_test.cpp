// System symbols: tools, work objects, conveyors, signals, pallets, box areas, the home
// record and the tool / work-object write-back, with fake neighbours.

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "compiler/system_symbol_manager.h"
#include "database/logic/pallet_bounds.h"
#include "../symbols/symbol_test_util.h"

using namespace s11;

namespace {

boost::shared_ptr<Tool> MakeTool(int id, const char* name) {
  boost::shared_ptr<Tool> t(new Tool());
  t->id = id;
  // The copy stops one byte short of the field, so a name of full length relies on the last byte
  // that the new record already holds.
  std::strncpy(t->name, name, sizeof t->name - 1);
  return t;
}

boost::shared_ptr<Wobj> MakeWobj(int id, const char* name, bool movable = false, const char* unit = "") {
  boost::shared_ptr<Wobj> w(new Wobj());
  w->id = id;
  std::strncpy(w->name, name, sizeof w->name - 1);
  w->movable = movable;
  std::strncpy(w->mec_unit, unit, sizeof w->mec_unit - 1);
  return w;
}

// Fake neighbours and a system variable table with the home variables.
class SystemSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ids 2 and 3 share a name on purpose, so the tests can see which one wins the symbol.
    m_tools = {MakeTool(1, "tool0"), MakeTool(2, "gripper"), MakeTool(3, "gripper")};
    // Two work objects name conv1 but just one is movable. The rename test uses the pair to show
    // that a conveyor's new name reaches the movable one alone.
    m_wobjs = {MakeWobj(1, "wobj0"), MakeWobj(2, "belt_obj", true, "conv1"), MakeWobj(3, "fixed", false, "conv1")};
    // After the id and name come the activate-after-start and deactivation-forbidden flags.
    m_conveyors = {{4, "conv1", true, false}, {9, "conv2", false, true}};
    // The home variables must be in the table before a test calls Init, which fails when one of
    // them is missing.
    AddHome(true);
    g_system_variable_table = &m_vars;
    Install();
  }
  // The manager is a singleton that outlives the fixture. Its peers capture this, and the global
  // pointer refers to m_vars, so both must be detached before the fixture is destroyed. The reset
  // handlers go too, so that no test inherits another's.
  void TearDown() override {
    g_system_variable_table = nullptr;
    SystemSymbolManager::Instance()->SetPeers(SystemSymbolPeers());
    SystemSymbolManager::Instance()->ConfigureResetToolHandler(boost::function<bool(int)>());
    SystemSymbolManager::Instance()->ConfigureResetWobjHandler(boost::function<bool(int)>());
  }

  void AddHome(bool withOffset) {
    // The length of the single dimension: the array variables have seven elements each.
    int seven = 7;
    m_vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ENABLE", kTypeBool, 0, nullptr, 0));
    m_vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_DATA_STATE", kTypeBool, 0, nullptr, 0));
    auto* data = new SymbolRecord("OPERATIONAL_ORIGIN_DATA", kTypeArray, 1, &seven, kTypeDouble);
    // Marks the last element, so a reader that stops short of index 6 is noticed.
    static_cast<double*>(data->GetValue())[6] = 123.5;
    m_vars.AddMember(data);
    m_vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_ORDER", kTypeArray, 1, &seven, kTypeInt));
    if (withOffset) m_vars.AddMember(new SymbolRecord("OPERATIONAL_ORIGIN_OFFSET", kTypeArray, 1, &seven, kTypeDouble));
  }

  // The fakes capture this and read the members when they are called. A test can therefore change
  // m_tools or m_pallets and call Init again without installing the peers anew. The returned
  // vectors are copies, but their pointers share the same tool and work-object records.
  void Install() {
    SystemSymbolPeers p;
    p.toolRecords = [this] { return m_tools; };
    p.checkToolExist = [this](int id) {
      for (auto& t : m_tools) if (t->id == id) return true;
      return false;
    };
    // Stores, resets and commands go into the one list m_calls, so a test can check their order as
    // well as their number. The 0 returned means success.
    p.updateTool = [this](const Tool& t) { m_calls.push_back("UpdateTool " + std::to_string(t.id)); return 0; };
    p.wobjRecords = [this] { return m_wobjs; };
    p.checkWobjExist = [this](int id) {
      for (auto& w : m_wobjs) if (w->id == id) return true;
      return false;
    };
    p.updateWobj = [this](const Wobj& w) { m_calls.push_back("UpdateWobj " + std::to_string(w.id)); return 0; };
    p.conveyors = [this] { return m_conveyors; };
    p.pallets = [this] { return m_pallets; };
    p.materialPallets = [this] { return m_materialPallets; };
    // Derives the point from the cell index alone, so a wrong index is visible in the result: cell
    // 3 gives X 30 and Y 60.
    p.materialPalletPoint = [](int, int index, double& x, double& y, double& z) {
      x = index * 10.0; y = index * 20.0; z = 5.0;
      return true;
    };
    p.sendCommand = [this](uint16_t id, uint16_t arg, const void* data, int len) {
      m_calls.push_back("SendCommand " + std::to_string(id) + " " + std::to_string(arg) + " " + std::to_string(len));
      // Copies the bytes during the call, since the test looks at them after the sender has
      // returned and its buffer may be gone.
      m_payload.assign(static_cast<const char*>(data), static_cast<const char*>(data) + len);
    };
    p.saveSymbolValue = [this](SymbolRecord* r) {
      // The name is recorded before the result is decided, so a failed save appears in m_saved
      // too. With m_failSave empty no home variable matches and every save succeeds.
      m_saved.push_back(r->GetName());
      return r->GetName() == m_failSave ? 1 : 0;
    };
    SystemSymbolManager::Instance()->SetPeers(p);
  }

  SystemSymbolManager& M() { return *SystemSymbolManager::Instance(); }

  std::vector<boost::shared_ptr<Tool>> m_tools;
  std::vector<boost::shared_ptr<Wobj>> m_wobjs;
  std::vector<ConveyorSymbolSettings> m_conveyors;
  std::vector<PalletSettings> m_pallets;
  std::vector<MaterialPalletSettings> m_materialPallets;
  std::vector<std::string> m_calls;
  std::vector<char> m_payload;
  std::vector<std::string> m_saved;
  std::string m_failSave;
  SymbolTable m_vars;
};

}  // namespace

TEST_F(SystemSymbols, ToolsAndWobjsAreViewsOfTheManagersRecords) {
  // The argument says whether conveyor symbols are built as well; with false the conv1 lookup
  // below finds nothing.
  ASSERT_TRUE(M().Init(false));
  SymbolRecord* tool0 = M().GetToolData("tool0");
  ASSERT_NE(tool0, nullptr);
  EXPECT_EQ(tool0->m_storageType, kStorageConst);  // lowest id
  SymbolRecord* gripper = M().GetToolData("gripper");
  ASSERT_NE(gripper, nullptr);
  EXPECT_EQ(gripper->m_storageType, kStorageVar);
  EXPECT_EQ(gripper->GetValue(), m_tools[1].get());  // the lower id of the two namesakes
  EXPECT_EQ(M().GetToolData("Gripper"), nullptr);
  EXPECT_NE(M().GetWobjData("belt_obj"), nullptr);
  EXPECT_EQ(M().GetConveyorSymbol("conv1"), nullptr);  // no conveyors without the flag
  EXPECT_FALSE(M().IsAnyConveyorActive());

  // A record the manager drops stays valid for its symbol.
  m_tools.erase(m_tools.begin() + 1);
  // The fixture has just let go of this record, so the write is valid only because the symbol
  // shares ownership of it.
  static_cast<Tool*>(gripper->GetValue())->frame.x = 5;

  // A rename gives the same symbol object a new key. Pointers that were handed out earlier stay
  // usable, which is why the address is compared.
  M().OnSymbolNameChang("gripper", "hand", SystemSymbolManager::kTool);
  EXPECT_EQ(M().GetToolData("hand"), gripper);
  // An empty old name and a type outside the enumeration are both ignored. The second call would
  // otherwise have turned "hand" into "y".
  M().OnSymbolNameChang("", "x", SystemSymbolManager::kTool);
  M().OnSymbolNameChang("hand", "y", static_cast<SystemSymbolManager::SysSymbolType>(3));
  EXPECT_EQ(M().GetToolData("hand"), gripper);
}

// A program may keep the plain pointer a lookup gave: a rebuild that drops the tool must
// leave the symbol and the record it views allocated.
TEST_F(SystemSymbols, RebuildKeepsHandedOutSymbolsAlive) {
  ASSERT_TRUE(M().Init(false));
  SymbolRecord* gripper = M().GetToolData("gripper");
  ASSERT_NE(gripper, nullptr);
  // A weak pointer watches the record without keeping it alive. A shared one would make the
  // expired() check below pass whatever the manager did.
  boost::weak_ptr<Tool> record = m_tools[1];
  // Both grippers must go. If id 3 stayed, the rebuild would give it the name and the lookup would
  // not return null.
  m_tools.erase(m_tools.begin() + 1, m_tools.end());
  ASSERT_TRUE(M().Init(false));
  EXPECT_EQ(M().GetToolData("gripper"), nullptr);
  EXPECT_FALSE(record.expired());
  EXPECT_EQ(gripper->GetName(), "gripper");
  // The old symbol must still point at the very record it viewed before the rebuild, not at a
  // copy.
  EXPECT_EQ(gripper->GetValue(), record.lock().get());
}

TEST_F(SystemSymbols, MissingHomeVariableBuildsNothing) {
  const auto tools = m_tools;
  m_tools.clear();
  // The singleton may still hold tools from an earlier test. Emptying its table first means that a
  // missing tool0 at the end shows the failed Init added nothing.
  ASSERT_TRUE(M().Init(false));  // start from an empty tool table
  m_tools = tools;
  // Removes one of the five home variables; the other four do not make up for it.
  m_vars.DelMember("OPERATIONAL_ORIGIN_OFFSET");
  LogCapture log;
  EXPECT_FALSE(M().Init(true));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Home system variable not found"), 1);
  EXPECT_EQ(M().GetToolData("tool0"), nullptr);
}

TEST_F(SystemSymbols, ToolAndWobjWriteBack) {
  ASSERT_TRUE(M().Init(false));
  SymbolRecord* wobj = M().GetWobjData("belt_obj");
  ASSERT_NE(wobj, nullptr);
  auto x = Scalar<double>(kTypeDouble, 250.0);
  // Builds a record for one field of a structure: its value pointer leads straight to frame.x
  // inside the parent's Wobj, and m_parentRecord lets an assignment be reported to the parent. The
  // parent must hold a Wobj, because the cast does not check, and must outlive the returned
  // record.
  auto member = [&](SymbolRecord* parent) {
    std::unique_ptr<SymbolRecord> view(new SymbolRecord("X", kTypeDouble, 0, nullptr, 0));
    std::unique_ptr<SymbolRecord> v(new SymbolRecord(*view, 1));
    v->SetValuePtr(IdentValue(&static_cast<Wobj*>(parent->GetValue())->frame.x));
    v->m_parentRecord = parent;
    return v;
  };
  // Without the reset handler the change stays in memory.
  ASSERT_TRUE(member(wobj)->AssignValue(*x));
  EXPECT_EQ(m_wobjs[1]->frame.x, 250.0);
  // Without a handler not even the store is attempted, although the assignment itself succeeds.
  EXPECT_TRUE(m_calls.empty());

  std::vector<int> resets;
  M().ConfigureResetWobjHandler([&](int id) { m_calls.push_back("Reset " + std::to_string(id)); return true; });
  ASSERT_TRUE(member(wobj)->AssignValue(*x));
  // The order matters: the record is stored, then reset, then announced. Tools and work objects
  // use the same command number; the argument tells them apart, 1 here and 0 for the tool below.
  EXPECT_EQ(m_calls, (std::vector<std::string>{"UpdateWobj 2", "Reset 2", "SendCommand 158 1 256"}));
  ASSERT_EQ(m_payload.size(), 256u);
  // The payload is the plain memory of the record, so its layout and its size of 256 bytes are
  // part of what the receiver relies on.
  EXPECT_EQ(std::memcmp(m_payload.data(), m_wobjs[1].get(), 256), 0);

  // A tool the manager does not hold is neither stored nor announced.
  m_calls.clear();
  // The handler is installed before the unknown tool is tried. The empty call list then results
  // from the id 77 and not from a missing handler.
  M().ConfigureResetToolHandler([&](int id) { m_calls.push_back("Reset " + std::to_string(id)); return true; });
  Tool stranger;
  stranger.id = 77;
  M().OnToolChange(&stranger);
  EXPECT_TRUE(m_calls.empty());
  M().OnToolChange(m_tools[0].get());
  EXPECT_EQ(m_calls, (std::vector<std::string>{"UpdateTool 1", "Reset 1", "SendCommand 158 0 368"}));
}

TEST_F(SystemSymbols, ConveyorsAndRenames) {
  ASSERT_TRUE(M().Init(true));
  SymbolRecord* conv1 = M().GetConveyorSymbol("conv1");
  ASSERT_NE(conv1, nullptr);
  // A reference into the symbol's value, so the checks below see later changes without another
  // lookup.
  const ConveyorSymbol& c = Val<ConveyorSymbol>(*conv1);
  EXPECT_EQ(c.m_conveyorId, 4);
  EXPECT_TRUE(c.m_activateAfterStart);
  // No conveyor has id 5, so there is no symbol to attach the handler to.
  EXPECT_FALSE(M().SetupConveyorActHandler(5, [] { return true; }));
  EXPECT_TRUE(M().SetupConveyorActHandler(4, [] { return true; }));
  EXPECT_FALSE(c.m_activateHandler.empty());

  M().OnConveyorStart(9);
  // The set starts with foreign ids to show that these calls replace its content, unlike the list
  // functions, which append.
  std::set<int> ids{100, 200};
  EXPECT_EQ(M().GetActivateConveyorIDSet(ids), 1);
  EXPECT_EQ(ids, std::set<int>{9});
  // Conveyor 4 counts as inactive although its activate-after-start flag is set: the flag alone
  // does not start it.
  EXPECT_EQ(M().GetDeActivateConveyorIDSet(ids), 1);
  EXPECT_EQ(ids, std::set<int>{4});
  EXPECT_TRUE(M().IsAnyConveyorActive());
  M().OnConveyorStop(9);
  EXPECT_FALSE(M().IsAnyConveyorActive());

  const std::string longName(100, 'n');
  // Takes the old settings and then the new ones. The new name and the deactivation flag are
  // applied to the existing symbol at once.
  M().OnConveyoraAttrChange({4, "conv1", true, false}, {4, longName, false, true});
  EXPECT_EQ(M().GetConveyorSymbol(longName), conv1);
  EXPECT_TRUE(c.m_deactivationForbidden);
  EXPECT_TRUE(c.m_activateAfterStart);  // refreshed only by a rebuild
  // The work object's field takes 79 characters of the 100, while the symbol is found under the
  // full name.
  EXPECT_EQ(std::string(m_wobjs[1]->mec_unit), std::string(79, 'n'));
  EXPECT_EQ(std::string(m_wobjs[2]->mec_unit), "conv1");  // not movable
}

TEST_F(SystemSymbols, SignalTable) {
  ASSERT_TRUE(M().Init(false));
  auto di = BoundSignal(kTypeDI, 1);
  // release() hands the record over from the unique pointer to the shared one, leaving a single
  // owner scheme. The name is set before the record is added, because the table looks signals up
  // by it.
  SystemSymbolManager::RecordPtr d1(di.release());
  d1->SetName("di1");
  SystemSymbolManager::RecordPtr ao(new SymbolRecord("ao1", kTypeAO, 0, nullptr, 0));
  EXPECT_TRUE(M().AddSignalSymbol(d1));
  EXPECT_TRUE(M().AddSignalSymbol(ao));
  SystemSymbolManager::RecordPtr dup(new SymbolRecord("di1", kTypeDI, 0, nullptr, 0));
  EXPECT_FALSE(M().AddSignalSymbol(dup));
  EXPECT_FALSE(M().AddSignalSymbol(SystemSymbolManager::RecordPtr()));
  EXPECT_EQ(M().GetSignalSymbol("di1"), d1);
  EXPECT_FALSE(M().GetSignalSymbol("nope"));
  // The list already holds d1 and the result is its new length: 1 + 1 = 2, with d1 in it twice.
  // The analog signal is of another type and is not added.
  std::list<SystemSymbolManager::RecordPtr> out{d1};
  EXPECT_EQ(M().GetSignalVariablesByType(kTypeDI, out), 2);

  // Refers into the stored record, so the two unbind calls can be checked directly. They clear the
  // flag and the callback but leave the signal in the table.
  SignalT<int>& s = *static_cast<SignalT<int>*>(d1->GetValue());
  s.m_systemInput = true;
  s.m_superviseCallback = [] { return true; };
  M().UnbindSystemSignal();
  M().UnbindSignalSuperviseEvent();
  EXPECT_FALSE(s.m_systemInput);
  EXPECT_FALSE(s.m_superviseCallback);

  EXPECT_TRUE(M().RemoveSignalSymbol(d1));
  EXPECT_FALSE(M().RemoveSignalSymbol(d1));
  M().ClearAllSignalSymbol();
  EXPECT_FALSE(M().GetSignalSymbol("ao1"));
}

TEST_F(SystemSymbols, PalletPoints) {
  PalletSettings p;
  // The grid has 2 * 3 * 2 = 12 points. Columns run fastest, then rows, then layers, so index =
  // layer * 6 + row * 2 + column.
  p.id = 7; p.column_num = 2; p.row_num = 3; p.layer_count = 2;
  p.dis_xp = 100; p.dis_yp = 50; p.height = 30; p.layer_offset = 5; p.Xa = 1; p.Ya = 2;
  p.start_pos.frame.x = 10; p.start_pos.frame.y = 20; p.start_pos.frame.z = 300;
  p.start_pos.frame.q1 = 0; p.start_pos.frame.q2 = 1; p.start_pos.cfg.cfx = 3;
  PalletSettings bad = p;
  // 51 layers is one more than a pallet may have; the 50 of the next one is still accepted.
  bad.id = 8; bad.layer_count = 51;
  PalletSettings fifty = p;
  fifty.id = 123; fifty.layer_count = 50; fifty.column_num = 1; fifty.row_num = 1;
  m_pallets = {p, bad, fifty};
  MaterialPalletSettings mp;
  mp.id = 7; mp.column_num = 2; mp.row_num = 2; mp.wobj_length = 3; mp.wobj_width = 4;
  m_materialPallets = {mp};
  LogCapture log;
  ASSERT_TRUE(M().Init(false));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid configuration, ignore this pallet[8]"), 1);

  auto arr = M().GetPalletAuxPointVariable("palletizing_array_07");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->GetArrayMemberNum(), 12);
  const Rob_Pos_Struct& p5 = Val<Rob_Pos_Struct>(*arr, 5);
  // Index 5 is layer 0, row 2, column 1: X = 10 + 100 = 110, Y = 20 + 2 * 50 = 120. The layer
  // offset already counts in the lowest layer, so Z is 305.
  EXPECT_EQ(p5.X, 10 + 100); EXPECT_EQ(p5.Y, 20 + 2 * 50); EXPECT_EQ(p5.Z, 305);
  const Rob_Pos_Struct& p6 = Val<Rob_Pos_Struct>(*arr, 6);
  // Index 6 is the first point of the second layer. X and Y return to the start and Z rises by
  // height plus offset, 305 + 35 = 340.
  EXPECT_EQ(p6.X, 10); EXPECT_EQ(p6.Y, 20); EXPECT_EQ(p6.Z, 300 + 5 + (30 + 5));
  EXPECT_EQ(p6.Q2, 1.0);
  EXPECT_EQ(p6.CFG.cfx, 3);
  auto app = M().GetPalletAuxPointVariable("palletizing_app_array_07");
  ASSERT_TRUE(app);
  // The approach points are the same grid shifted by Xa and Ya, here 10 + 1 and 20 + 2.
  EXPECT_EQ(Val<Rob_Pos_Struct>(*app, 6).X, 11);
  EXPECT_EQ(Val<Rob_Pos_Struct>(*app, 6).Y, 22);
  // Ids are padded to two digits in the names, so 7 becomes 07, while 123 stays as it is.
  EXPECT_TRUE(M().GetPalletAuxPointVariable("palletizing_123"));
  EXPECT_FALSE(M().GetPalletAuxPointVariable("palletizing_08"));

  auto current = M().GetPalletAuxPointVariable("palletizing_07");
  auto currentApp = M().GetPalletAuxPointVariable("palletizing_app_07");
  ASSERT_TRUE(current && currentApp);
  EXPECT_TRUE(M().PalletReset(7));
  // Each call moves the current point on by one, so the first leads from point 0 to point 1 at X
  // 110.
  EXPECT_TRUE(M().PalletEnd(7));
  EXPECT_EQ(Val<Rob_Pos_Struct>(*current).X, 110);
  // Eleven more steps make twelve in all, the number of points, and the position returns to 0. The
  // current and the approach variable move together.
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(M().PalletEnd(7));
  EXPECT_EQ(Val<Rob_Pos_Struct>(*current).X, 10);  // wrapped to point 0
  EXPECT_EQ(Val<Rob_Pos_Struct>(*currentApp).X, 11);
  // Pallet 8 was ignored by Init and has no position to advance. Id 0 is refused here too, yet
  // PalletReset accepts it, even with no pallets left.
  EXPECT_FALSE(M().PalletEnd(8));
  EXPECT_FALSE(M().PalletEnd(0));
  EXPECT_TRUE(M().PalletReset(0));

  auto mat = M().GetMaterialPalletAuxPointVariable("mat_palletizing_array_07");
  ASSERT_TRUE(mat);
  EXPECT_EQ(Val<Rob_Pos_Struct>(*mat, 3).X, 30);
  EXPECT_EQ(Val<Rob_Pos_Struct>(*mat, 3).Y, 60);
  EXPECT_TRUE(M().GetMaterialPalletAuxPointVariable("mat_palletizing_app_07"));
  // Moves from cell 0 to cell 1, giving X 10. The approach point's Y is 20 plus the workpiece
  // width of 4.
  EXPECT_TRUE(M().MaterialPalletEnd(7));
  EXPECT_EQ(Val<Rob_Pos_Struct>(*M().GetMaterialPalletAuxPointVariable("mat_palletizing_07")).X, 10);
  EXPECT_EQ(Val<Rob_Pos_Struct>(*M().GetMaterialPalletAuxPointVariable("mat_palletizing_app_07")).Y, 24);

  // A rebuild replaces the variables; held ones stay valid.
  m_pallets.clear();
  ASSERT_TRUE(M().ReinitPalletAuxPointVariables());
  EXPECT_FALSE(M().GetPalletAuxPointVariable("palletizing_07"));
  // "current" shares ownership of the old variable, so it keeps its last value even though the
  // name can no longer be found.
  EXPECT_EQ(Val<Rob_Pos_Struct>(*current).X, 10);
  EXPECT_TRUE(M().PalletReset(0));
}

// Pallets stored before their bounds held (a grid of more points, more pallets than the
// controller holds) get no variables, whatever their counts: the counts are checked before
// they are multiplied.
TEST_F(SystemSymbols, PalletsBeyondTheBoundsGetNoVariables) {
  constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
  const auto grid = [](int id, int32_t columns, int32_t rows, int32_t layers) {
    PalletSettings p;
    p.id = id, p.column_num = columns, p.row_num = rows, p.layer_count = layers;
    return p;
  };
  // Each entry is refused for its own reason. The first product exceeds even a signed 64-bit
  // integer; 71 * 71 = 5041 and 5001 are just above the 5000 points allowed; 1 * kHuge * 2 =
  // 4294967294 would wrap to -2 in 32 bits and slip past a plain upper limit.
  m_pallets = {grid(1, kHuge, kHuge, 3), grid(2, 71, 71, 1), grid(3, 5001, 1, 1), grid(4, 1, kHuge, 2)};
  m_materialPallets.clear();
  // Adds one pallet more than the maximum, each with exactly 10 * 10 * 50 = 5000 points, so both
  // limits are tested at their edge.
  for (int id = 10; id < 10 + int(pallet_bounds::kMaxPallets) + 1; ++id) {
    m_pallets.push_back(grid(id, 10, 10, 50));
    MaterialPalletSettings mp;
    mp.id = id, mp.column_num = 50, mp.row_num = 100;
    m_materialPallets.push_back(mp);
  }
  MaterialPalletSettings huge;
  huge.id = 9, huge.column_num = huge.row_num = kHuge;
  // Placed first to show that a refused entry uses up none of the places: the full maximum of
  // valid pallets after it must still get variables.
  m_materialPallets.insert(m_materialPallets.begin(), huge);
  LogCapture log;
  // Ignored pallets are logged but do not make Init fail.
  ASSERT_TRUE(M().Init(false));
  for (int id : {1, 2, 3, 4}) {
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "ignore this pallet[" + std::to_string(id) + "]"), 1) << id;
    EXPECT_FALSE(M().GetPalletAuxPointVariable("palletizing_array_0" + std::to_string(id))) << id;
  }
  EXPECT_FALSE(M().GetMaterialPalletAuxPointVariable("mat_palletizing_array_09"));
  // The id of the one pallet too many. The ids start at 10, so each lower id must have its
  // variables and this one must not.
  const int last = 10 + int(pallet_bounds::kMaxPallets);
  for (int id = 10; id <= last; ++id) {
    SCOPED_TRACE(id);
    const bool held = id < last;
    const auto points = M().GetPalletAuxPointVariable("palletizing_array_" + std::to_string(id));
    ASSERT_EQ(bool(points), held);
    if (held) {
      EXPECT_EQ(points->GetArrayMemberNum(), pallet_bounds::kMaxPoints);
    }
    const auto cells = M().GetMaterialPalletAuxPointVariable("mat_palletizing_array_" + std::to_string(id));
    ASSERT_EQ(bool(cells), held);
    if (held) {
      EXPECT_EQ(cells->GetArrayMemberNum(), pallet_bounds::kMaxPoints);
    }
  }
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "ignore this pallet[" + std::to_string(last) + "]"), 1);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "ignore this material pallet[" + std::to_string(last) + "]"), 1);
}

TEST_F(SystemSymbols, BoxAreas) {
  BoxLimitArea box;
  box.m_xMin = box.m_yMin = box.m_zMin = 0;
  box.m_xMax = box.m_yMax = box.m_zMax = 10;
  // Valid area numbers run from 1 to 15, so both neighbours of that range are refused.
  EXPECT_FALSE(M().SetBoxArea(16, box));
  EXPECT_FALSE(M().SetBoxArea(0, box));
  EXPECT_FALSE(M().InBoxArea(1, 5, 5, 5));  // undefined
  ASSERT_TRUE(M().SetBoxArea(1, box));
  struct Case { double x, y, z; bool in; };
  // The lower limit is exclusive and the upper one inclusive, both moved up by a tolerance of
  // 0.000001. So 0 is outside and 0.0000011 inside, while 10.0000009 still counts as inside and
  // 10.00001 does not.
  const Case cases[] = {{5, 5, 5, true}, {0, 5, 5, false}, {10, 5, 5, true}, {5, 5, 10, true},
                        {10.00001, 5, 5, false}, {0.0000011, 5, 5, true}, {5, 5, 10.0000009, true}};
  for (const Case& c : cases) EXPECT_EQ(M().InBoxArea(1, c.x, c.y, c.z), c.in) << c.x << "," << c.y << "," << c.z;
  BoxLimitArea neg;
  neg.m_xMin = neg.m_yMin = neg.m_zMin = -10;
  ASSERT_TRUE(M().SetBoxArea(2, neg));
  // The upper limits are not set by the test and are expected to be zero. Exactly at the tolerance
  // the axes differ: X at 0.000001 is still inside, Z at the same value is not.
  EXPECT_TRUE(M().InBoxArea(2, 0.000001, -5, -5));
  EXPECT_FALSE(M().InBoxArea(2, -5, -5, 0.000001));
  EXPECT_FALSE(M().ResetBoxArea(0));
  EXPECT_TRUE(M().ResetBoxArea(1));
  EXPECT_FALSE(M().IsBoxAreaLimitDefined(1));
  EXPECT_FALSE(M().InBoxArea(1, 5, 5, 5));
  EXPECT_TRUE(M().IsBoxAreaLimitDefined(2));
  // Without a number the call clears every area, whereas the numbered one above left area 2
  // defined.
  M().ResetBoxArea();
  EXPECT_FALSE(M().IsBoxAreaLimitDefined(2));
}

TEST_F(SystemSymbols, HomeRecordSavesAllOrNothing) {
  ASSERT_TRUE(M().Init(false));
  // The value comes from the last element AddHome wrote, so Init has read the array to its end.
  EXPECT_EQ(M().GetHomeRecordData().m_homeData[6], 123.5);
  HomeRecordData h = M().GetHomeRecordData();
  h.m_homeEnable = true;
  h.m_homeData[0] = 45;
  h.m_homeOrder[2] = 3;

  // Makes the third of the five saves fail, so there are earlier saves to undo and later ones that
  // must not take place.
  m_failSave = "OPERATIONAL_ORIGIN_DATA";
  LogCapture log;
  EXPECT_FALSE(M().UpDateHomeRecordData(h));
  EXPECT_EQ(log.Count(google::GLOG_ERROR,
                      "SystemSymbolManager::UpDateHomeRecordData OPERATIONAL_ORIGIN_DATA write system variable failed!"),
            1);
  // The manager's own copy must keep the old data as well, not just the system variables.
  EXPECT_FALSE(M().GetHomeRecordData().m_homeEnable);
  // Memory holds the old values again, and the two saved before the failure were saved back.
  EXPECT_FALSE(Val<bool>(*m_vars.GetMemberPtr("OPERATIONAL_ORIGIN_ENABLE")));
  EXPECT_EQ(Val<double>(*m_vars.GetMemberPtr("OPERATIONAL_ORIGIN_DATA")), 0.0);
  // The first three entries are the attempt, ending with the failure. The last two write the old
  // values back. The failed variable is not saved again, and the order and offset variables were
  // never reached.
  EXPECT_EQ(m_saved, (std::vector<std::string>{"OPERATIONAL_ORIGIN_ENABLE", "OPERATIONAL_ORIGIN_DATA_STATE",
                                               "OPERATIONAL_ORIGIN_DATA", "OPERATIONAL_ORIGIN_ENABLE",
                                               "OPERATIONAL_ORIGIN_DATA_STATE"}));

  m_failSave.clear();
  m_saved.clear();
  ASSERT_TRUE(M().UpDateHomeRecordData(h));
  // One save for each of the five home variables, with nothing to roll back.
  EXPECT_EQ(m_saved.size(), 5u);
  EXPECT_TRUE(M().GetHomeRecordData().m_homeEnable);
  EXPECT_EQ(M().GetHomeRecordData().m_homeOrder[2], 3);
  EXPECT_EQ(Val<double>(*m_vars.GetMemberPtr("OPERATIONAL_ORIGIN_DATA")), 45.0);

  // With empty peers there is no function to save through, so the update is refused with an error
  // instead of changing memory alone.
  SystemSymbolManager::Instance()->SetPeers(SystemSymbolPeers());
  LogCapture log2;
  EXPECT_FALSE(M().UpDateHomeRecordData(h));
  EXPECT_EQ(log2.Count(google::GLOG_ERROR, "save_symbol_value_caller is not ready"), 1);
}
