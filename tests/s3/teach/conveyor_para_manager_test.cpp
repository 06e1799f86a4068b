/*
 * Runs the conveyor manager on the teach database and compares the records it keeps in memory with
 * the text stored in the tables. A test seeds rows with SQL or inserts a record, calls the
 * manager, then checks both sides, so that a write reaching only one of them shows up. The fixture
 * also records the rename and restart hooks, which tells which updates were announced. Init reads
 * the tables once, so rows have to be seeded before it; the static map behind the manager is
 * cleared by hand where a test needs a fresh load.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/conveyor_para_manager.h"
#include "database/logic/teach_data_hooks.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// One call of the restart hook, kept so that a test can check the number of restarts as well as
// their arguments.
struct Restart {
  int id;
  bool reinit_vision;
};

// Turns the manager's notifications into lists that a test can compare. The database of the base
// fixture is set up first, then the hooks.
class ConveyorParaManagerTest : public TeachDbTest {
 protected:
  void SetUp() override {
    TeachDbTest::SetUp();
    // The hook gets the record before and after the change; both names are copied into one string
    // here, so nothing refers to the records after the call.
    teach_data_hooks::SetConveyorAttrHook([this](const ConveyorPara& from, const ConveyorPara& to) {
      m_attr_changes.push_back(std::string(from.name) + ">" + to.name);
    });
    teach_data_hooks::SetConveyorRestartHook(
        [this](int id, bool reinit) { m_restarts.push_back({id, reinit}); });
  }
  void TearDown() override {
    // The hooks are free functions that outlive the fixture, and the lambdas capture this; left in
    // place, they would write into the lists of a destroyed test object.
    teach_data_hooks::SetConveyorAttrHook(nullptr);
    teach_data_hooks::SetConveyorRestartHook(nullptr);
  }

  // A stored conveyor row with its two frame rows (ids 10 + id and 20 + id).
  void SeedRow(int id, const std::string& name, const std::string& flag = "true",
               const std::string& cap_ack = "'ack'") {
    // Conveyor 1 gets frames 11 and 21, conveyor 2 gets 12 and 22, clear of the default frames 1
    // to 3. The name and flag are quoted below, but cap_ack is pasted as raw SQL, which lets a
    // caller pass NULL as well as a quoted text.
    const std::string base = std::to_string(10 + id);
    const std::string user = std::to_string(20 + id);
    Exec("insert into frame_t(id,x,y,z,a,b,c,q1,q2,q3,q4) values(" + base + ",'100','0','0','0','0','0','1','0','0','0');");
    Exec("insert into frame_t(id,x,y,z,a,b,c,q1,q2,q3,q4) values(" + user + ",'0','0.10000000000000001','0','0','0','0','1','0','0','0');");
    Exec("insert into conveyors_params_t values(" + std::to_string(id) + ",'" + name + "','" + flag +
         "','false','1',2,-4096,'0.5','25000.5','0.1','2.5','1','0.05','0.3',10,'true',6001,6002,"
         "'192.168.1.20','T1'," + cap_ack + ",'none','$',0.25,'0.01',7,1," + base + "," + user + ");");
  }

  // A record whose values are hard to store: reals without an exact decimal form, a NaN, a
  // negative count and a text with a quote. The frame ids are not set, as the insert assigns them.
  static ConveyorPara Make(const char* name) {
    ConveyorPara c;
    std::strcpy(c.name, name);
    c.activate_after_start = 1;
    c.encoder_resolution = -4096;
    c.counts_per_meter = 0.1;
    c.camera_delay_s = 1.0 / 3.0;
    c.max_tracking_distance = std::numeric_limits<double>::quiet_NaN();
    std::strcpy(c.camera_IP, "10.0.0.5");
    std::strcpy(c.camera_cap_ack, "it's");
    c.camera_output_port = 6002;
    c.base_frame.x = 1200.5;
    c.user_frame.q1 = std::sqrt(0.5);
    c.user_frame.q3 = std::sqrt(0.5);
    return c;
  }

  std::vector<std::string> m_attr_changes;
  std::vector<Restart> m_restarts;
};

// Row 1 is plain, row 2 has an untidy flag and a NULL text, and row 3 points at frames 98 and 99,
// which do not exist. Init reports the failure for row 3 and still keeps the other two.
TEST_F(ConveyorParaManagerTest, LoadsStoredConveyorsWithTheirFrames) {
  SeedRow(1, "belt");
  SeedRow(2, "second", " TRUE ", "NULL");
  Exec("insert into conveyors_params_t(id,name,conveyor_base_frame_id,conveyor_user_frame_id) "
       "values(3,'no frames',98,99);");
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  EXPECT_FALSE(m->Init()) << "a conveyor without its frame rows fails the load";
  std::set<int> ids;
  EXPECT_EQ(2, m->GetIDSet(ids));
  EXPECT_EQ((std::set<int>{1, 2}), ids) << "a conveyor without its frame rows is not loaded";
  const boost::shared_ptr<ConveyorPara> c = m->QueryConveyor(1);
  ASSERT_TRUE(c);
  EXPECT_STREQ("belt", c->name);
  EXPECT_EQ(1, c->activate_after_start);
  EXPECT_EQ(0, c->encoder_direction) << "the text 1 is false";
  EXPECT_EQ(-4096, c->encoder_resolution);
  EXPECT_EQ(25000.5, c->counts_per_meter);
  EXPECT_EQ(0.1, c->min_tracking_distance);
  EXPECT_EQ(6002, c->camera_output_port);
  EXPECT_STREQ("192.168.1.20", c->camera_IP);
  EXPECT_STREQ("$", c->camera_end_mark);
  EXPECT_STREQ("ack", c->camera_cap_ack);
  EXPECT_STREQ("none", c->camera_empty_data_ack);
  EXPECT_EQ(11, c->base_frame.id);
  EXPECT_EQ(100.0, c->base_frame.x);
  EXPECT_EQ(21, c->user_frame.id);
  EXPECT_EQ(0.1, c->user_frame.y);
  EXPECT_EQ(1, m->QueryConveyor(2)->activate_after_start) << "flags are trimmed and case-free";
  EXPECT_STREQ("", m->QueryConveyor(2)->camera_cap_ack) << "a NULL acknowledgement reads empty";
  EXPECT_EQ(2, m->QueryConveyorID("second"));
  // An unknown name gives -1, and the lookup respects case, unlike the reading of flags.
  EXPECT_EQ(-1, m->QueryConveyorID("SECOND"));
  EXPECT_FALSE(m->QueryConveyor(7));
  EXPECT_TRUE(m->Init()) << "a second Init does not read again";
}

// Both rows are readable and have their frames; the shared name alone makes Init fail.
TEST_F(ConveyorParaManagerTest, DuplicateNamesOrBadNumbersFailTheLoad) {
  SeedRow(1, "belt");
  SeedRow(2, "belt");
  EXPECT_FALSE(ConveyorParaManager::Instance()->Init());
}

TEST_F(ConveyorParaManagerTest, ABadNumberFailsTheLoad) {
  SeedRow(1, "belt");
  // The number is followed by a unit, so a conversion that stopped after 0.05 would accept it; the
  // whole text has to be a number.
  Exec("update conveyors_params_t set sync_separation='0.05m' where id=1;");
  EXPECT_FALSE(ConveyorParaManager::Instance()->Init());
}

// The default database holds three frames, so the new base and user frames become 4 and 5 and the
// table grows to five rows. The record in memory must carry those ids too, since later updates
// address the frames by them.
TEST_F(ConveyorParaManagerTest, InsertWritesOneConveyorWithTwoFrames) {
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  ASSERT_TRUE(m->Init());
  ConveyorPara c = Make("line 'one'");
  int id = 0;
  ASSERT_TRUE(m->InsertConveyor(c, id));
  EXPECT_EQ(1, id);
  EXPECT_EQ(5, Count("frame_t"));
  // Seventeen significant digits are enough to get the same double back, which is why 0.1 is
  // stored in this long form.
  EXPECT_EQ("0.10000000000000001", Text("select counts_per_meter from conveyors_params_t where id=1;"));
  EXPECT_EQ("nan", Text("select max_tracking_distance from conveyors_params_t where id=1;"));
  EXPECT_EQ("4", Text("select conveyor_base_frame_id from conveyors_params_t where id=1;"));
  EXPECT_EQ("1200.5", Text("select x from frame_t where id=4;"));
  const boost::shared_ptr<ConveyorPara> stored = m->QueryConveyor(1);
  ASSERT_TRUE(stored);
  EXPECT_EQ(4, stored->base_frame.id);
  EXPECT_EQ(5, stored->user_frame.id);

  int other = 0;
  // The refusal must come without leftovers: had the frames of the second conveyor been written
  // and kept, the count below would be 7.
  EXPECT_FALSE(m->InsertConveyor(Make("two"), other)) << "at most one conveyor";
  EXPECT_EQ(1, Count("conveyors_params_t"));
  EXPECT_EQ(5, Count("frame_t"));
}

// Writes a record, empties the map and loads the row again, so the values compared come from the
// stored text and not from memory.
TEST_F(ConveyorParaManagerTest, InsertedValuesLoadBackExactly) {
  {
    ConveyorParaManager* m = ConveyorParaManager::Instance();
    ASSERT_TRUE(m->Init());
    int id = 0;
    ASSERT_TRUE(m->InsertConveyor(Make("line 'one'"), id));
    // The next start-up's load reads what was written.
    ConveyorParaManager::g_conveyor_map.clear();
  }
  ConveyorPara back;
  // A new load through the callback of the same statement the start-up runs.
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  // Init does not read a second time, so the load statement is run directly with the map as the
  // callback's argument. The inner joins yield a row only if both of its frames exist.
  ASSERT_EQ(0, m_db->ExecSql("select * from conveyors_params_t  a join frame_t b on a.conveyor_base_frame_id = b.id "
                             "join frame_t c on a.conveyor_user_frame_id = c.id order by id;",
                             ConveyorParaManager::InitConveyorsCallBack, &ConveyorParaManager::g_conveyor_map, false));
  ASSERT_TRUE(ConveyorParaManager::ReadConveyor(1, back));
  const ConveyorPara want = Make("line 'one'");
  EXPECT_STREQ(want.name, back.name);
  EXPECT_STREQ("it's", back.camera_cap_ack);
  EXPECT_EQ(want.counts_per_meter, back.counts_per_meter);
  EXPECT_EQ(want.camera_delay_s, back.camera_delay_s);
  // A NaN is unequal even to itself, so it needs isnan instead of a comparison with the wanted
  // value.
  EXPECT_TRUE(std::isnan(back.max_tracking_distance));
  EXPECT_EQ(want.user_frame.q3, back.user_frame.q3);
  EXPECT_EQ(-4096, back.encoder_resolution);
  EXPECT_EQ(1, m->QueryConveyorID("line 'one'"));
}

// Follows one held record through accepted and refused updates. Since the manager changes the
// record in place, the pointer taken at the start shows each accepted change and must show none of
// the refused ones.
TEST_F(ConveyorParaManagerTest, UpdateChangesInPlaceTellsSymbolsAndRestartsTheComponent) {
  SeedRow(1, "belt");
  SeedRow(2, "other");
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  ASSERT_TRUE(m->Init());
  const boost::shared_ptr<ConveyorPara> held = m->QueryConveyor(1);
  // Copying the held record brings along the frame ids 11 and 21, which an update has to leave as
  // they are.
  ConveyorPara c = *held;
  std::strcpy(c.name, "renamed");
  c.camera_delay_s = 0.2;
  ASSERT_TRUE(m->UpdateConveyor(1, c));
  EXPECT_EQ(held, m->QueryConveyor(1));
  EXPECT_STREQ("renamed", held->name);
  EXPECT_EQ(0.2, held->camera_delay_s);
  EXPECT_EQ("renamed", Text("select name from conveyors_params_t where id=1;"));
  EXPECT_EQ("0.20000000000000001", Text("select camera_delay_s from conveyors_params_t where id=1;"));
  EXPECT_EQ(std::vector<std::string>{"belt>renamed"}, m_attr_changes);
  ASSERT_EQ(1u, m_restarts.size());
  EXPECT_EQ(1, m_restarts[0].id);
  EXPECT_FALSE(m_restarts[0].reinit_vision) << "only the delay changed";

  // The port and a frame coordinate change together, and this time the restart asks for the vision
  // part as well.
  c.camera_output_port = 7000;
  c.base_frame.z = -5.0;
  ASSERT_TRUE(m->UpdateConveyor(1, c));
  ASSERT_EQ(2u, m_restarts.size());
  EXPECT_TRUE(m_restarts[1].reinit_vision);
  EXPECT_EQ("-5", Text("select z from frame_t where id=11;"));

  ConveyorPara taken = *held;
  std::strcpy(taken.name, "other");
  EXPECT_FALSE(m->UpdateConveyor(1, taken)) << "a name another conveyor holds";
  ConveyorPara moved = *held;
  // Frame 3 exists in the default database, so the update is refused for the changed id and not
  // for a missing row.
  moved.user_frame.id = 3;
  EXPECT_FALSE(m->UpdateConveyor(1, moved)) << "the frame ids cannot change";
  EXPECT_FALSE(m->UpdateConveyor(9, *held));
  EXPECT_STREQ("renamed", held->name);
  EXPECT_EQ("renamed", Text("select name from conveyors_params_t where id=1;"));
  EXPECT_EQ(2u, m_restarts.size());

  CFrame base;
  base.x = 9.0;
  CFrame user;
  user.y = 8.0;
  // The two frames passed in carry no stored ids; the manager takes their coordinates and keeps 11
  // and 21, so the existing frame rows are rewritten.
  ASSERT_TRUE(m->UpdateConveyorCalibration(1, 0.75, base, user));
  EXPECT_EQ(0.75, held->queue_tracking_distance);
  EXPECT_EQ(11, held->base_frame.id);
  EXPECT_EQ(9.0, held->base_frame.x);
  EXPECT_EQ("8", Text("select y from frame_t where id=21;"));
}

// An unknown id is refused first. The real delete then takes frames 11 and 21 with the conveyor
// and leaves the three default frames.
TEST_F(ConveyorParaManagerTest, DeleteRemovesTheRowAndBothFrames) {
  SeedRow(1, "belt");
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  ASSERT_TRUE(m->Init());
  const boost::shared_ptr<ConveyorPara> held = m->QueryConveyor(1);
  EXPECT_FALSE(m->DelConveyor(4));
  ASSERT_TRUE(m->DelConveyor(1));
  EXPECT_EQ(0, Count("conveyors_params_t"));
  EXPECT_EQ(3, Count("frame_t"));
  EXPECT_FALSE(m->QueryConveyor(1));
  // The shared pointer keeps the record alive after the manager has dropped it.
  EXPECT_STREQ("belt", held->name) << "a holder keeps its record";

}

// The frames are removed after Init, behind the manager's back. Their absence must not block the
// delete, or the conveyor row could not be removed any more.
TEST_F(ConveyorParaManagerTest, DeleteSucceedsWhenTheFramesAreAlreadyGone) {
  SeedRow(1, "belt");
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  ASSERT_TRUE(m->Init());
  Exec("delete from frame_t where id in (11, 21);");
  EXPECT_TRUE(m->DelConveyor(1));
  EXPECT_EQ(0, Count("conveyors_params_t"));
}

// Lets insert, update and delete fail at their statements in turn. Each lambda returns the
// manager's result, and on failure also checks that memory still matches the unchanged tables.
TEST_F(ConveyorParaManagerTest, AFailureAtAnyStatementLeavesTheTablesWhole) {
  ConveyorParaManager* m = ConveyorParaManager::Instance();
  ASSERT_TRUE(m->Init());
  const std::vector<std::string> tables = {"frame_t", "conveyors_params_t"};
  int id = 0;
  ForEachFailingStatement(tables, [&] {
    const bool ok = m->InsertConveyor(Make("belt"), id);
    if (!ok) {
      std::set<int> ids;
      EXPECT_EQ(0, m->GetIDSet(ids));
    }
    return ok;
  });
  // The insert has succeeded by now, so id names a stored conveyor, and the copy holds its
  // assigned frame ids.
  ConveyorPara c = *m->QueryConveyor(id);
  std::strcpy(c.name, "changed");
  c.user_frame.x = 77.0;
  ForEachFailingStatement(tables, [&] {
    const bool ok = m->UpdateConveyor(id, c);
    if (!ok) {
      EXPECT_STREQ("belt", m->QueryConveyor(id)->name);
    }
    return ok;
  });
  // Only the update that went through restarted the component; the failed attempts before it sent
  // no notice.
  EXPECT_EQ(1u, m_restarts.size());
  ForEachFailingStatement(tables, [&] { return m->DelConveyor(id); });
  EXPECT_EQ(0, Count("conveyors_params_t"));
}

}  // namespace
