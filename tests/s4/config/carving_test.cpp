// Carving-machine target and time slots.

#include <cstring>

#include <gtest/gtest.h>

#include "database/logic/carving_machine_para_manager.h"
#include "database/logic/carving_machine_time_manager.h"
#include "database/logic/record_text.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// Fills a target slot with texts cut to their fields by SetField. offs_z is left at its default,
// which shows up as the final 0 in the stored row.
CarvingMachineRobtarget Target(int id, const std::string& position, double x) {
  CarvingMachineRobtarget t;
  t.id = id;
  record_text::SetField(t.name_position, sizeof(t.name_position), position);
  record_text::SetField(t.name_robtarget, sizeof(t.name_robtarget), "p10");
  t.offs_x = x;
  t.offs_y = 2.5;
  return t;
}

CarvingMachineTime Time(int id, const std::string& name, double value) {
  CarvingMachineTime t;
  t.id = id;
  record_text::SetField(t.name_time, sizeof(t.name_time), name);
  record_text::SetField(t.name_double_type, sizeof(t.name_double_type), "t_wait");
  t.time_value = value;
  return t;
}

TEST_F(TeachDbTest, CarvingTargetsCreateListAndReplaceSlots) {
  Exec("drop table carving_machine_robtarget_t;");
  CarvingMachineRobtargetManager& m = *CarvingMachineRobtargetManager::Instance();
  ASSERT_TRUE(m.Init());  // creates the table, loads nothing
  // SQLite keeps the text of a CREATE statement without its closing semicolon, so one is added
  // before comparing.
  EXPECT_EQ(kCarvingRobtargetCreateSql,
            Text("select sql from sqlite_master where name='carving_machine_robtarget_t';") + ";");
  ASSERT_TRUE(m.Init());  // loads the empty table
  // Arms a failure for the very next statement. Init succeeds and the failure has not fired, so
  // this third call runs no SQL at all. FailAt(0) then disarms it, or it would hit the calls that
  // follow.
  m_db->FailAt(1);
  EXPECT_TRUE(m.Init());
  EXPECT_FALSE(m_db->Fired());
  m_db->FailAt(0);
  std::vector<CarvingMachineRobtarget> list(1);
  ASSERT_TRUE(m.QueryAllCarvingMachine(list));
  ASSERT_EQ(19u, list.size());  // what the list held stays in front
  // Pins the size of the record: 18 slots of 188 bytes make 3384. The time records further down
  // are 172 bytes each, 3096 in all.
  EXPECT_EQ(3384u, (list.size() - 1) * sizeof(CarvingMachineRobtarget));
  for (int i = 0; i < 18; ++i) {
    // A slot without a stored record is still listed, with an empty name and its own position as
    // id.
    EXPECT_EQ(i, list[i + 1].id);
    EXPECT_EQ('\0', list[i + 1].name_position[0]);
  }

  int id = 5;
  ASSERT_TRUE(m.AddCarvingMachine(Target(5, "it's", 0.1), id));
  // Adding to a slot in use replaces it: one row remains, with the second name and 0.2 written
  // with 17 digits.
  ASSERT_TRUE(m.AddCarvingMachine(Target(5, "second", 0.2), id));
  EXPECT_EQ(1, Count("carving_machine_robtarget_t"));
  EXPECT_EQ("5|second|p10|0.20000000000000001|2.5|0",
            Text("select id||'|'||name_position||'|'||name_robtarget||'|'||offs_x||'|'||offs_y||'|'||offs_z "
                 "from carving_machine_robtarget_t;"));
  // The list covers ids 0 to 17, so a target with id 20 is kept in the map and the table but has
  // no place in it.
  id = 20;
  ASSERT_TRUE(m.AddCarvingMachine(Target(20, "far", 1), id));
  list.clear();
  m.QueryAllCarvingMachine(list);
  ASSERT_EQ(18u, list.size());
  EXPECT_STREQ("second", list[5].name_position);
  EXPECT_TRUE(m.QueryCarvingMachine(20));  // stored, never listed
  std::vector<int> ids;
  EXPECT_EQ(2, m.GetIDSet(ids));

  // A replace that fails at any statement keeps the old slot in the map and the table.
  id = 5;
  ForEachFailingStatement({"carving_machine_robtarget_t"}, [&] {
    const bool ok = m.AddCarvingMachine(Target(5, "third", 0.3), id);
    if (!ok) {
      EXPECT_STREQ("second", m.QueryCarvingMachine(5)->name_position);
    }
    return ok;
  });
  EXPECT_STREQ("third", m.QueryCarvingMachine(5)->name_position);
  EXPECT_FALSE(m.DelCarvingMachine(6));
  EXPECT_TRUE(m.DelCarvingMachine(5));
  EXPECT_FALSE(m.IsIDExist(5));
  EXPECT_EQ(1, Count("carving_machine_robtarget_t"));
}

TEST_F(TeachDbTest, CarvingTargetLoad) {
  // One row with a NULL name and the text 'nan' as an offset, and a second one with the same id.
  // Neither stops the load.
  Exec("insert into carving_machine_robtarget_t values('3','a',NULL,'0.10000000000000001','nan','-1'),"
       "('3','b','r','1','2','3');");
  CarvingMachineRobtargetManager& m = *CarvingMachineRobtargetManager::Instance();
  ASSERT_TRUE(m.Init());
  ASSERT_TRUE(m.QueryCarvingMachine(3));
  EXPECT_STREQ("b", m.QueryCarvingMachine(3)->name_position);  // the last row delivered wins
  Exec("insert into carving_machine_robtarget_t values('4','a','b','1.5x','0','0');");
  std::map<int, boost::shared_ptr<CarvingMachineRobtarget>> unused;
  // The callback is called directly because a manager that has loaded its table does not read it
  // again. "1.5x" starts with a number but is not one as a whole, so the row is refused.
  EXPECT_NE(rc::db::kDBOk, m_db->ExecSQLCommand("select * from carving_machine_robtarget_t",
                                                CarvingMachineRobtargetManager::InitialCallBack, &unused));
}

TEST_F(TeachDbTest, CarvingTimesReadEveryInitAndReplaceSlots) {
  Exec("drop table carving_machine_time_t;");
  CarvingMachineTimeManager& m = *CarvingMachineTimeManager::Instance();
  ASSERT_TRUE(m.Init());
  EXPECT_TRUE(m_db->TestTableExist("carving_machine_time_t"));
  std::vector<CarvingMachineTime> list;
  ASSERT_TRUE(m.QueryAllCarvingTime(list));
  ASSERT_EQ(18u, list.size());
  EXPECT_EQ(3096u, list.size() * sizeof(CarvingMachineTime));
  EXPECT_EQ(17, list[17].id);

  CarvingMachineTime t = Time(3, "it's", 0.1);
  ASSERT_TRUE(m.AddTimeRecord(t));
  t = Time(3, "again", 0.1);
  ASSERT_TRUE(m.AddTimeRecord(t));
  EXPECT_EQ("3|again|t_wait|0.10000000000000001",
            Text("select id||'|'||name_time||'|'||name_double_type||'|'||time_value from carving_machine_time_t;"));
  // Written past the manager, so the record can only appear in memory if the next Init reads the
  // table again, unlike the target manager above.
  Exec("insert into carving_machine_time_t values('4','behind','x','7');");
  ASSERT_TRUE(m.Init());  // read again
  EXPECT_EQ(7.0, m.QueryTimeRecord(4)->time_value);
  EXPECT_EQ(0.1, m.QueryTimeRecord(3)->time_value);

  t = Time(3, "failing", 9);
  ForEachFailingStatement({"carving_machine_time_t"}, [&] {
    const bool ok = m.AddTimeRecord(t);
    if (!ok) {
      // While the replace keeps failing, the slot must go on showing the previous record; a
      // replace that changed memory before the table was written would show "failing" here.
      EXPECT_STREQ("again", m.QueryTimeRecord(3)->name_time);
    }
    return ok;
  });
  EXPECT_FALSE(m.DelTimeRecord(9));
  EXPECT_TRUE(m.DelTimeRecord(4));
  // An id that is not a number makes the next Init fail, even though the manager has loaded
  // successfully before.
  Exec("insert into carving_machine_time_t values('x','a','b','1');");
  EXPECT_FALSE(m.Init());
}

}  // namespace
