// Pallets on the default database, and their link to the language's system symbols.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "compiler/system_symbol_peers.h"
#include "database/formatter/json_formatter.h"
#include "database/logic/pallet_bounds.h"
#include "database/logic/pallet_configuration_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// Builds a valid 3 x 2 grid in 2 layers, 12 points in all, so a test that changes one count knows
// that count caused a refusal. The distances exercise the text form: 0.1 has no exact binary value
// and needs 17 digits, and 1e20 is written with an exponent.
Pallet MakePallet(int id, double dis_xp = 0.1) {
  Pallet p;
  p.id = id;
  p.tool_id = 1;
  p.wobj_id = -3;
  p.column_num = 3;
  p.row_num = 2;
  p.dis_xp = dis_xp;
  p.dis_yp = 1e20;
  p.height = 50;
  p.Xa = 10;
  p.Ya = -10;
  p.layer_count = 2;
  p.layer_offset = 5;
  p.start_pos.frame.id = 9;  // not stored
  p.start_pos.frame.x = 100;
  p.start_pos.frame.q1 = 1;
  p.start_pos.cfg.cfx = 4;
  return p;
}

// Only x is set, so rows inserted with different poses can be told apart by one number after the
// load.
std::string PoseText(double x) {
  RobPose pose;
  pose.frame.x = x;
  return rc::formatter::JsonSerialization::Serialize<RobPose>(pose);
}

class PalletTest : public TeachDbTest {
 protected:
  // Binds the three varying values as text to columns 1 (id), 11 (layer_count) and 13 (start_pos).
  // It bypasses AddPallet and its checks, so rows the manager would refuse can still reach the
  // load. A failed ASSERT here leaves only this helper, not the calling test.
  void InsertRow(const std::string& id, const std::string& layers, const std::string& pose) {
    ASSERT_EQ(rc::db::kDBOk, m_db->ExecSql("insert into pallet_conf_t values(?,1,1,2,2,'0','0','0','0','0',?,'0',?);",
                                          {id, layers, pose}, nullptr, nullptr, false));
  }
  // Init is left to each test, because some put rows into the table first and the manager loads
  // only once.
  void SetUp() override {
    TeachDbTest::SetUp();
    pm = PalletConfigurationManager::Instance();  // after the database exists
  }
  PalletConfigurationManager* pm = nullptr;
};

TEST_F(PalletTest, AddWritesTheRowTextsAndChangesKeepMapAndTableInStep) {
  ASSERT_TRUE(pm->Init());
  // The stale 1 shows that GetIDSet clears the vector before filling it.
  std::vector<int> ids = {1};
  EXPECT_EQ(0, pm->GetIDSet(ids));
  EXPECT_TRUE(ids.empty());
  int id = -1;
  ASSERT_TRUE(pm->AddPallet(MakePallet(3), id));
  EXPECT_EQ(3, id);
  // The texts come in column order: 2 is wobj_id, 5 dis_xp, 6 dis_yp and 12 the start pose as
  // JSON.
  const std::vector<std::string> texts = pm->SerializeFieldValues(MakePallet(3));
  EXPECT_EQ("0.10000000000000001", texts[5]);
  EXPECT_EQ("1e+20", texts[6]);
  EXPECT_EQ("-3", texts[2]);
  EXPECT_EQ(std::string::npos, texts[12].find("\"id\""));  // the frame id is not written
  EXPECT_EQ("3|1|-3|3|2|0.10000000000000001|1e+20|50|10|-10|2|5",
            Text("select id||'|'||tool_id||'|'||wobj_id||'|'||column_num||'|'||row_num||'|'||dis_xp||'|'||dis_yp"
                 "||'|'||height||'|'||Xa||'|'||Ya||'|'||layer_count||'|'||layer_offset from pallet_conf_t;"));
  // The refused duplicate differs in dis_xp (7 against 0.1), so the row read afterwards tells a
  // refusal from an overwrite. The -1 shows that the output id is left alone on failure.
  id = -1;
  EXPECT_FALSE(pm->AddPallet(MakePallet(3, 7), id));
  EXPECT_EQ(-1, id);
  EXPECT_EQ("0.10000000000000001", Text("select dis_xp from pallet_conf_t where id=3;"));

  // This pointer is taken before the update and must show 0.25 afterwards: the manager writes into
  // the existing object, so code that holds a pallet sees the change.
  boost::shared_ptr<Pallet> held = pm->QueryPallet(3);
  ASSERT_TRUE(pm->UpdatePallet(3, MakePallet(3, 0.25)));
  EXPECT_EQ(0.25, held->dis_xp);  // in place
  EXPECT_FALSE(pm->UpdatePallet(4, MakePallet(4)));

  ASSERT_TRUE(pm->AddPallet(MakePallet(8), id));
  EXPECT_FALSE(pm->UpdatePallet(3, MakePallet(8)));  // the new id is held: nothing moves
  EXPECT_TRUE(pm->IsIDExist(3));
  // A free new id moves the pallet: the map key and the row's id both go from 3 to 5.
  ASSERT_TRUE(pm->UpdatePallet(3, MakePallet(5)));
  EXPECT_FALSE(pm->QueryPallet(3));
  EXPECT_TRUE(pm->QueryPallet(5));
  EXPECT_EQ(2, pm->GetIDSet(ids));
  EXPECT_EQ((std::vector<int>{5, 8}), ids);
  EXPECT_EQ("5,8", Text("select group_concat(id) from (select id from pallet_conf_t order by id);"));

  EXPECT_FALSE(pm->DelPallet(3));
  // Makes the next statement fail, once: the second DelPallet(8) below succeeds without disarming
  // anything. The row has to go before the map entry, or a failed delete would lose a pallet that
  // the table still holds.
  m_db->FailAt(1);
  EXPECT_FALSE(pm->DelPallet(8));  // the row stays, and so does the pallet in use
  EXPECT_TRUE(pm->IsIDExist(8));
  EXPECT_EQ(2, Count("pallet_conf_t"));
  EXPECT_TRUE(pm->DelPallet(8));
  EXPECT_FALSE(pm->IsIDExist(8));
  ASSERT_TRUE(pm->AddPallet(MakePallet(8), id));
  EXPECT_TRUE(pm->DelPallet(5));
  EXPECT_EQ(1, Count("pallet_conf_t"));
  EXPECT_FALSE(pm->QueryPallet(5));
}

TEST_F(PalletTest, AnIdChangeThatFailsAnywhereKeepsThePallet) {
  ASSERT_TRUE(pm->Init());
  int id = 0;
  ASSERT_TRUE(pm->AddPallet(MakePallet(3), id));
  // The lambda reports whether the update went through. After each failed try the pallet must
  // still be known as 3 and not yet as 5; after the loop the change has succeeded.
  ForEachFailingStatement({"pallet_conf_t"}, [&] {
    const bool ok = pm->UpdatePallet(3, MakePallet(5));
    if (!ok) {
      EXPECT_TRUE(pm->IsIDExist(3));
      EXPECT_FALSE(pm->IsIDExist(5));
    }
    return ok;
  });
  EXPECT_FALSE(pm->IsIDExist(3));
  EXPECT_EQ(0.1, pm->QueryPallet(5)->dis_xp);
}

TEST_F(PalletTest, LoadReadsRowsByPositionAndStopsAtABadRow) {
  // Counts are cut towards zero, not rounded: 2.9 gives 2 and -0.5 gives 0. The load does not
  // apply the bounds of AddPallet, which refuses a pallet of 0 layers.
  InsertRow("1", "2.9", PoseText(1));
  InsertRow("2", "-0.5", PoseText(2));
  Exec("update pallet_conf_t set dis_xp='nan' where id=2;");
  ASSERT_TRUE(pm->Init());
  EXPECT_EQ(2, pm->QueryPallet(1)->layer_count);
  EXPECT_EQ(0, pm->QueryPallet(2)->layer_count);
  // The pose text carries no frame id, so the loaded one keeps its default of 0.
  EXPECT_EQ(0, pm->QueryPallet(1)->start_pos.frame.id);
  EXPECT_EQ(1.0, pm->QueryPallet(1)->start_pos.frame.x);
  EXPECT_TRUE(std::isnan(pm->QueryPallet(2)->dis_xp));
  // NaN survives the way back to text. As a distance it is accepted, while a layer count of "nan"
  // stops the load in the next test.
  EXPECT_EQ("nan", pm->SerializeFieldValues(*pm->QueryPallet(2))[5]);
  Exec("delete from pallet_conf_t;");
  EXPECT_TRUE(pm->Init());  // loaded once
  EXPECT_TRUE(pm->IsIDExist(1));
}

TEST_F(PalletTest, BadRowsStopTheLoad) {
  struct Case {
    const char* id;
    const char* layers;
    std::string pose;
  };
  // The frame is complete and only the cfg part is absent, so a pose that lacks a part is refused
  // rather than filled with defaults.
  const std::string no_cfg = "{\"frame\":{\"Pos\":{\"X\":0,\"Y\":0,\"Z\":0},\"Orient\":{\"A\":0,\"B\":0,\"C\":0,"
                             "\"Q1\":1,\"Q2\":0,\"Q3\":0,\"Q4\":0}}}";
  // Each case spoils one value. An id of "1.0" is refused although a layer count of "2.9" loads;
  // "[1,2]" and "7" are valid JSON but no objects; 1e10 is beyond the int32 limit of 2147483647.
  const Case cases[] = {{"1.0", "1", PoseText(0)}, {"1", "1", no_cfg},     {"1", "1", "[1,2]"},
                        {"1", "1", "7"},           {"1", "nan", PoseText(0)}, {"1", "1e10", PoseText(0)}};
  // A table of texts without a key, as an older controller may have written it.
  Exec("drop table pallet_conf_t; create table pallet_conf_t(id,tool_id,wobj_id,column_num,row_num,dis_xp,dis_yp,"
       "height,Xa,Ya,layer_count,layer_offset,start_pos);");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.layers + " " + c.pose);
    Exec("delete from pallet_conf_t;");
    InsertRow(c.id, c.layers, c.pose);
    // The row callback fills the map passed as its context, so the conversion runs here without
    // the manager's own map and loaded flag.
    std::map<int, boost::shared_ptr<Pallet>> table;
    EXPECT_NE(rc::db::kDBOk, m_db->ExecSQLCommand("select * from pallet_conf_t",
                                                  PalletConfigurationManager::InitialCallBack, &table));
    EXPECT_TRUE(table.empty());
  }
  // Two rows of one id: the first stays, the load fails.
  Exec("delete from pallet_conf_t;");
  // Both rows fit only because the rebuilt table has no key. Their poses differ in x, 0 against 1,
  // which shows below that the first row won.
  InsertRow("4", "1", PoseText(0));
  InsertRow("4", "1", PoseText(1));
  std::map<int, boost::shared_ptr<Pallet>> table;
  EXPECT_NE(rc::db::kDBOk,
            m_db->ExecSQLCommand("select * from pallet_conf_t", PalletConfigurationManager::InitialCallBack, &table));
  ASSERT_EQ(1u, table.size());
  EXPECT_EQ(0.0, table[4]->start_pos.frame.x);
  // The manager's own load reports the failure, after the rows that convert loaded.
  Exec("delete from pallet_conf_t;");
  InsertRow("1", "1", "not json");
  InsertRow("2", "1", PoseText(2));
  // A false from Init means an incomplete load, not an empty manager: the row after the bad one is
  // in use.
  EXPECT_FALSE(pm->Init());
  EXPECT_TRUE(pm->m_loaded);
  EXPECT_FALSE(pm->IsIDExist(1));
  EXPECT_TRUE(pm->IsIDExist(2));
}

// A grid of more points than a pallet holds is refused before anything is stored, its
// counts multiplied where no product overflows (INT_MAX x INT_MAX x 3 was stored and
// answered with its id); so is one the programs would find no points of, without points
// or of more layers than a stack holds (both were stored and acknowledged, and left out of
// the symbols). An update beyond the bounds keeps the stored pallet.
TEST_F(PalletTest, GridsBeyondTheBoundAreRefusedAndNothingIsStored) {
  ASSERT_TRUE(pm->Init());
  constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t columns, rows, layers;
    bool stored;
  };
  // The limits are 5000 points and 50 layers: 10 x 10 x 50 just fits, while 71 x 71 is 5041.
  // INT_MAX squared still fits 64 bits, but times 3 it passes 2^63. The product of -5 x 3 x 2 is
  // below the limit, so the sign needs a check of its own, as does a zero beside huge counts. 1 x
  // 1 x 51 has few points and fails on layers alone.
  const Case cases[] = {{5000, 1, 1, true},        {10, 10, 50, true},   {50, 100, 1, true},
                        {5001, 1, 1, false},       {71, 71, 1, false},   {1024, 1024, 1, false},
                        {kHuge, kHuge, 3, false},  {kHuge, 1, 1, false}, {1, 1, kHuge, false},
                        {-5, 3, 2, false},         {0, kHuge, kHuge, false}, {2, 2, 0, false},
                        {3, 0, 1, false},          {1, 1, 50, true},     {1, 1, 51, false},
                        {2, 2, 51, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " x " + std::to_string(c.layers));
    Pallet p = MakePallet(11);
    p.column_num = c.columns, p.row_num = c.rows, p.layer_count = c.layers;
    int id = -1;
    EXPECT_EQ(pm->AddPallet(p, id), c.stored);
    EXPECT_EQ(pm->IsIDExist(11), c.stored);
    EXPECT_EQ(Count("pallet_conf_t"), c.stored ? 1 : 0);
    if (c.stored) {
      // The next case uses id 11 again and expects a count of 0 or 1, so a stored pallet has to go
      // first.
      ASSERT_TRUE(pm->DelPallet(11));
    }
  }
  int id = 0;
  ASSERT_TRUE(pm->AddPallet(MakePallet(12), id));
  Pallet huge = MakePallet(12);
  huge.column_num = huge.row_num = kHuge;
  EXPECT_FALSE(pm->UpdatePallet(12, huge));
  Pallet stack = MakePallet(12);
  // 3 x 2 x 51 is only 306 points, so the layer limit alone refuses this update.
  stack.layer_count = 51;
  EXPECT_FALSE(pm->UpdatePallet(12, stack));
  Pallet empty = MakePallet(12);
  empty.layer_count = 0;
  EXPECT_FALSE(pm->UpdatePallet(12, empty));
  EXPECT_EQ(3, pm->QueryPallet(12)->column_num);
  EXPECT_EQ(2, pm->QueryPallet(12)->layer_count);
  EXPECT_EQ("3", Text("select column_num from pallet_conf_t where id=12;"));
  EXPECT_EQ("2", Text("select layer_count from pallet_conf_t where id=12;"));
}

// The controller holds a bounded number of pallets: one more is refused until one goes.
TEST_F(PalletTest, PalletsBeyondTheirNumberAreRefused) {
  ASSERT_TRUE(pm->Init());
  int id = 0;
  // The ids run from 1 to kMaxPallets. Id 100 below must lie outside that range, or it would be
  // refused as a duplicate and not for the number.
  for (size_t k = 1; k <= pallet_bounds::kMaxPallets; ++k) ASSERT_TRUE(pm->AddPallet(MakePallet(int(k)), id)) << k;
  EXPECT_FALSE(pm->AddPallet(MakePallet(100), id));
  EXPECT_FALSE(pm->IsIDExist(100));
  EXPECT_EQ(Count("pallet_conf_t"), int(pallet_bounds::kMaxPallets));
  ASSERT_TRUE(pm->UpdatePallet(1, MakePallet(1, 0.5))) << "an update keeps the number";
  ASSERT_TRUE(pm->DelPallet(1));
  EXPECT_TRUE(pm->AddPallet(MakePallet(100), id));
}

TEST_F(PalletTest, SystemSymbolsSeeThePalletsInAscendingId) {
  ASSERT_TRUE(pm->Init());
  int id = 0;
  ASSERT_TRUE(pm->AddPallet(MakePallet(7), id));
  // Added after 7 but listed first: the order comes from the id, not from the order of adding.
  ASSERT_TRUE(pm->AddPallet(MakePallet(2, 30), id));
  const SystemSymbolPeers peers = system_symbol_peers::WithTeachData(SystemSymbolPeers());
  // Checked before the call, since calling an empty function object throws.
  ASSERT_FALSE(peers.pallets.empty());
  const std::vector<PalletSettings> pallets = peers.pallets();
  ASSERT_EQ(2u, pallets.size());
  EXPECT_EQ(2, pallets[0].id);
  EXPECT_EQ(30.0, pallets[0].dis_xp);
  EXPECT_EQ(7, pallets[1].id);
  EXPECT_EQ(100.0, pallets[1].start_pos.frame.x);
  EXPECT_EQ(2, pallets[1].layer_count);
}

}  // namespace
