// Stored value form (JSON) of every storable type and shape, the database row, and the
// system variables of the default database.

#include <cstring>

#include <gtest/gtest.h>

#include "compiler/symbol_table.h"
#include "database/manager/default_database.h"
#include "database/manager/symbol_manager.h"
#include "support/temp_root.h"
#include "symbol_test_util.h"

using namespace s11;

namespace {

// Fills element i of a value of `type` with numbers derived from i and a seed.
void Fill(int type, void* storage, int i, double seed) {
  // The value depends on the index and on the seed, which the caller derives from the type.
  // Elements mixed up on the way through the stored form would thus differ, except in bool arrays,
  // which just alternate.
  const double v = seed + i * 1.25;
  // A type without a case here keeps its defaults, and a round trip would then prove little. A new
  // storable type needs a case as well as an entry in the list of the test.
  switch (type) {
    // The cast cuts off the fraction: a v of 1.35 gives 9.45, then 9, then 6.
    case kTypeInt: static_cast<int32_t*>(storage)[i] = static_cast<int32_t>(v * 7) - 3; break;
    // Division by 3 gives a number that needs nearly all digits of a double, so a text that rounds
    // would be noticed.
    case kTypeDouble: static_cast<double*>(storage)[i] = v / 3.0; break;
    case kTypeBool: static_cast<bool*>(storage)[i] = (i % 2) == 0; break;
    // The quote, the line end and the backslash each need escaping in JSON.
    case kTypeString: static_cast<std::string*>(storage)[i] = "s\"" + std::to_string(i) + "\n\\"; break;
    case kTypeTool: {
      Tool& t = static_cast<Tool*>(storage)[i];
      std::snprintf(t.name, sizeof t.name, "tool%d", i);
      t.rob_hold = i % 2;
      t.frame.x = v; t.frame.c = -v; t.frame.q1 = 0.5; t.frame.q4 = v / 10;
      t.load.mass = v; t.load.cog.z = 2 * v; t.load.aom.q2 = 0.25; t.load.iz = v / 7;
      std::snprintf(t.load.name, sizeof t.load.name, "load%d", i);
      break;
    }
    case kTypeWobj: {
      Wobj& w = static_cast<Wobj*>(storage)[i];
      std::snprintf(w.name, sizeof w.name, "wobj%d", i);
      std::snprintf(w.mec_unit, sizeof w.mec_unit, "conv%d", i);
      // Unlike the id fields, wb_id is part of the stored form and is compared after the round
      // trip.
      w.movable = true; w.rob_hold = i % 2; w.wb_id = i + 3;
      w.frame.y = v; w.frame.b = v / 3; w.frame.q3 = -0.5;
      break;
    }
    case kTypeRobTarget: {
      Rob_Pos_Struct& p = static_cast<Rob_Pos_Struct*>(storage)[i];
      p.X = v; p.Y = -v; p.Z = v / 3; p.A = 10; p.B = -20; p.C = v; p.Q1 = 0.1; p.Q2 = 0.2; p.Q3 = 0.3;
      p.Q4 = v / 9; p.E1J = v; p.E6J = -v;
      // One of the integer fields is negative, to show that the sign is kept.
      p.CFG.cf1 = i; p.CFG.cf4 = -1; p.CFG.cf6 = 2; p.CFG.cfx = 5;
      break;
    }
    case kTypeSpeed: {
      Velocity_Struct& s = static_cast<Velocity_Struct*>(storage)[i];
      s.PER = v; s.TCP = 2 * v; s.ORI = v / 3; s.EXJ_L = 1; s.EXJ_R = v;
      break;
    }
    case kTypeJointTarget: {
      Joint_Pos_Struct& j = static_cast<Joint_Pos_Struct*>(storage)[i];
      j.J1 = v; j.J6 = -v; j.E1J = v / 3; j.E6J = 4;
      break;
    }
    case kTypeZone: {
      Slip_Struct& z = static_cast<Slip_Struct*>(storage)[i];
      z.PDIS = v; z.JDIS = v / 7;
      break;
    }
    case kTypePose: {
      Pose& p = static_cast<Pose*>(storage)[i];
      p.X = v; p.Z = -v; p.Q1 = 0.5; p.Q4 = v / 11;
      break;
    }
  }
}

bool SameElement(int type, const void* a, const void* b, int i) {
  switch (type) {
    case kTypeInt: return static_cast<const int32_t*>(a)[i] == static_cast<const int32_t*>(b)[i];
    case kTypeDouble: return static_cast<const double*>(a)[i] == static_cast<const double*>(b)[i];
    case kTypeBool: return static_cast<const bool*>(a)[i] == static_cast<const bool*>(b)[i];
    case kTypeString: return static_cast<const std::string*>(a)[i] == static_cast<const std::string*>(b)[i];
    case kTypeTool: {
      // The stored form has no ids: everything else must survive.
      Tool x = static_cast<const Tool*>(a)[i], y = static_cast<const Tool*>(b)[i];
      // The ids are cleared in local copies, so the records under test stay untouched. Any other
      // field lost in the stored form makes the comparison fail.
      x.id = y.id = 0; x.frame.id = y.frame.id = 0; x.load.id = y.load.id = 0;
      // The comparison covers whole name buffers, so the bytes behind the terminator must match as
      // well as the visible text.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case kTypeWobj: {
      Wobj x = static_cast<const Wobj*>(a)[i], y = static_cast<const Wobj*>(b)[i];
      x.id = y.id = 0; x.frame.id = y.frame.id = 0;
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: {
      // A throwaway scalar supplies the size of one element, and element i starts at n * i. This
      // works only for types with a fixed size: the -1 of signals and clocks would become a huge
      // length in memcmp.
      const int n = SymbolRecord("x", type, 0, nullptr, 0).GetDataSize(-1);
      return std::memcmp(static_cast<const char*>(a) + n * i, static_cast<const char*>(b) + n * i, n) == 0;
    }
  }
}

}  // namespace

TEST(StoredForm, EveryTypeAndRankRoundTrips) {
  // Bytes, loads and the force control volumes are absent because they have no stored form; the
  // next test checks that they are refused.
  const int types[] = {kTypeInt, kTypeDouble, kTypeBool, kTypeString, kTypeTool, kTypeWobj,
                       kTypeRobTarget, kTypeSpeed, kTypeJointTarget, kTypeZone, kTypePose};
  // The empty shape stands for a scalar, so each type is tried with 0 to 3 dimensions.
  const std::vector<std::vector<int>> shapes = {{}, {3}, {2, 3}, {2, 2, 3}};
  for (int type : types) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " rank " << shape.size());
      const bool array = !shape.empty();
      std::vector<int> sizes = shape;
      // An array has kTypeArray as its type and names the element type in the last argument. A
      // scalar names its own type and passes 0 there.
      SymbolRecord src("v", array ? kTypeArray : type, static_cast<int>(sizes.size()), sizes.data(),
                       array ? type : 0);
      const int n = src.GetArrayMemberNum();
      for (int i = 0; i < n; ++i) Fill(type, src.GetValue(), i, 0.1 + type);
      const std::string text = src.SerizalizeValue();
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '\n');
      // The target starts with defaults, so equal elements can only have come from the text.
      SymbolRecord dst("w", array ? kTypeArray : type, static_cast<int>(sizes.size()), sizes.data(),
                       array ? type : 0);
      ASSERT_TRUE(dst.DeserializeValue(text)) << text;
      for (int i = 0; i < n; ++i) EXPECT_TRUE(SameElement(type, src.GetValue(), dst.GetValue(), i)) << i;
    }
  }
}

TEST(StoredForm, ExactTextsAndRefusals) {
  // A scalar is stored as a list of one element.
  EXPECT_EQ(Scalar<int32_t>(kTypeInt, 5)->SerizalizeValue(), "[ 5 ]\n");
  EXPECT_EQ(Array<bool>(kTypeBool, {2}, {true, false})->SerizalizeValue(), "[ true, false ]\n");
  auto grid = Array<int32_t>(kTypeInt, {2, 3}, {1, 2, 3, 4, 5, 6});
  const std::string text = grid->SerizalizeValue();
  EXPECT_EQ(text, "[ 1, 2, 3, 4, 5, 6 ]\n");
  // The text is a flat list without a shape. Six values therefore fit a {3, 2} array as well as
  // the {2, 3} one they came from, while the {2, 2} array below has room for four and refuses
  // them.
  auto other = Array<int32_t>(kTypeInt, {3, 2}, std::vector<int32_t>(6));
  EXPECT_TRUE(other->DeserializeValue(text));
  EXPECT_EQ(Val<int32_t>(*other, 5), 6);
  auto small = Array<int32_t>(kTypeInt, {2, 2}, {9, 9, 9, 9});
  EXPECT_FALSE(small->DeserializeValue(text));
  EXPECT_EQ(Val<int32_t>(*small, 0), 9);

  LogCapture log;
  auto i = Scalar<int32_t>(kTypeInt, 3);
  // A fraction is refused for an int and the refusal is logged. The other way round works: a whole
  // number is accepted for a double.
  EXPECT_FALSE(i->DeserializeValue("[1.5]"));
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Invalid ["), 1);
  auto d = Scalar<double>(kTypeDouble, 0);
  EXPECT_TRUE(d->DeserializeValue("[2]"));
  EXPECT_EQ(Val<double>(*d), 2.0);
  EXPECT_FALSE(i->DeserializeValue(""));
  EXPECT_FALSE(i->DeserializeValue("not json"));
  // None of the three refused texts changed the value.
  EXPECT_EQ(Val<int32_t>(*i), 3);

  // A refused element leaves every element as it was.
  auto three = Array<int32_t>(kTypeInt, {3}, {7, 8, 9});
  // The first element is valid, yet it must not be stored: the bad second one refuses the whole
  // list. Elements therefore can't be assigned one by one while they are being checked.
  EXPECT_FALSE(three->DeserializeValue("[ 1, \"x\", 3 ]"));
  EXPECT_EQ(Val<int32_t>(*three, 0), 7);
  EXPECT_EQ(Val<int32_t>(*three, 2), 9);

  for (int type : {int(kTypeByte), int(kTypeLoad), int(kTypeFcBoxVol), int(kTypeClock)}) {
    SymbolRecord r("r", type, 0, nullptr, 0);
    // An empty text means that the type has no stored form, since even a scalar that has one gives
    // brackets and a line end.
    EXPECT_EQ(r.SerizalizeValue(), "") << type;
    EXPECT_FALSE(r.DeserializeValue("[ 1 ]")) << type;
  }
  // The elements are strings, but kTypeTasks as element type is enough to rule out a stored form.
  auto tasks = Array<std::string>(kTypeTasks, {1}, {"T1"});
  EXPECT_EQ(tasks->SerizalizeValue(), "");
}

TEST(StoredForm, DatabaseRow) {
  auto grid = Array<int32_t>(kTypeInt, {2, 3}, {1, 2, 3, 4, 5, 6}, "GRID");
  grid->SetReadLevel(1).SetWriteLevel(2).SetEffectLevel(3).SetProgWriteAllowed(0);
  grid->SetMetricUnit("mm").SetBritainUnit("in").SetZhComment("网格").SetEnComment("grid");
  std::vector<std::string> row{"kept"};
  // The columns are appended, so whatever the caller already put in the row stays in front.
  grid->GetRecordValues(row);
  // Shape and values are separate columns, because the value text alone does not tell {2, 3} from
  // {3, 2}. The three levels follow in the order read, write, effect.
  const std::vector<std::string> want = {"kept", grid->GetUUID(), "GRID", "5", "1", "2", "[ 2, 3 ]\n",
                                         "[ 1, 2, 3, 4, 5, 6 ]\n", "1", "2", "3", "-1", "0", "mm", "in", "网格",
                                         "grid"};
  EXPECT_EQ(row, want);
  std::vector<std::string> scalar;
  Scalar<double>(kTypeDouble, 0.5)->GetRecordValues(scalar);
  ASSERT_EQ(scalar.size(), 16u);
  // Column 5 is the shape. It is empty for a scalar, but the column is still there, so the row
  // keeps its 16 entries.
  EXPECT_EQ(scalar[5], "");
}

class DefaultDatabase : public varnos::test::TempRootTest {};

TEST_F(DefaultDatabase, SystemVariablesReadByName) {
  // The database has to exist before the manager can load its symbol table from it, and the global
  // can be set only after that.
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
  ASSERT_TRUE(globals->InitSymbolTable());
  g_system_variable_table = globals->GetSymbolTable();  // as start-up does
  struct Case { const char* name; int type; };
  const Case cases[] = {{"INTERP_PERIOD", kTypeDouble}, {"SIMU_MODE", kTypeBool}, {"TRACK_ENABLE", kTypeBool},
                        {"CONVEYOR_ENABLE", kTypeBool}, {"FORCE_CONTROL_ENABLE", kTypeBool},
                        {"EULER_SEQUENCE", kTypeInt}, {"MAX_LOOKAHEAD_NUM", kTypeInt},
                        {"OPERATIONAL_ORIGIN_ENABLE", kTypeBool}, {"OPERATIONAL_ORIGIN_DATA_STATE", kTypeBool},
                        {"OPERATIONAL_ORIGIN_DATA", kTypeArray}, {"OPERATIONAL_ORIGIN_ORDER", kTypeArray},
                        {"OPERATIONAL_ORIGIN_OFFSET", kTypeArray}};
  for (const Case& c : cases) {
    SymbolRecord* r = g_system_variable_table->GetMemberPtr(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->GetType(), c.type) << c.name;
    // Lookup by name and by UUID must lead to the same object, not to two equal ones; otherwise a
    // write through one would be missed by the other.
    EXPECT_EQ(g_system_variable_table->GetMemberPtrByUUID(r->GetUUID()).get(), r);
  }
  EXPECT_EQ(g_system_variable_table->GetMemberPtr("interp_period"), nullptr);  // names are case-sensitive
  EXPECT_DOUBLE_EQ(Val<double>(*g_system_variable_table->GetMemberPtr("INTERP_PERIOD")), 0.002);
  EXPECT_EQ(g_system_variable_table->GetMemberPtr("OPERATIONAL_ORIGIN_DATA")->GetArrayMemberNum(), 7);
  EXPECT_EQ(g_system_variable_table->GetMemberPtr("OPERATIONAL_ORIGIN_ORDER")->GetMemberType(), kTypeInt);
  // The global is a bare pointer to this table and is cleared so that later tests in the same
  // process don't find it.
  g_system_variable_table = nullptr;
}
