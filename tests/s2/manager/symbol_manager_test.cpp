/*
 * Tests how controller variables travel between memory and their database table. A SymbolManager
 * is bound to one table: records are saved or inserted and flushed through it, and a second
 * manager on the same table loads them back, which shows what was really stored. Raw rows written
 * past the manager stand for damaged or unusual content that saving would not produce. The
 * expectations on ids and row counts depend on io_params_t being emptied before each test.
 */
#include "database/manager/symbol_manager.h"

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/dao/db_manager.h"
#include "database/manager/default_database.h"
#include "support/temp_root.h"

namespace {

const char* const kTable = "io_params_t";

// The database is created before the shared connection is used to empty the table. Only
// io_params_t is cleared, so the other tables keep their default rows, which the factory test
// needs.
class SymbolManagerTest : public varnos::test::TempRootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    m_db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
    // The tests count rows and ids from an empty table; the default one holds settings.
    ASSERT_EQ(rc::db::kDBOk, m_db->ExecSQLCommand(std::string("delete from ") + kTable + ";"));
  }

  std::string Column(const std::string& column, const std::string& uuid) {
    std::string text = "<none>";
    EXPECT_EQ(rc::db::kDBOk,
              m_db->GetResultData("select " + column + " from " + kTable + " where uuid=?;", {uuid}, text));
    return text;
  }

  // A raw row: name, type, mem_type, dimension, indexs, value.
  void PutRow(int id, const std::string& name, const std::string& type, const std::string& mem_type,
              const std::string& dimension, const std::string& indexs, const std::string& value) {
    // The 17 values must follow the order of SYMBOL_TABLE_COLUMNS. The UUID is built from the
    // name, so a test can look up its row as, for example, "uuid-ZERO".
    const std::vector<std::string> values = {std::to_string(id), "uuid-" + name, name, type, mem_type, dimension,
                                             indexs, value, "0", "1", "2", "1", "1", "mm", "in", "注释", "comment"};
    ASSERT_EQ(rc::db::kDBOk, m_db->ReplaceRecord(kTable, SYMBOL_TABLE_COLUMNS, values));
  }

  boost::shared_ptr<rc::db::DBInterface> m_db;
};

TEST_F(SymbolManagerTest, RowFormatOfScalarsAndArrays) {
  SymbolManager manager(kTable);
  SymbolRecord flag("FLAG", kTypeBool, 0, nullptr, 0);
  ASSERT_TRUE(manager.SaveVariable(flag));
  // Ids count up from 1 in an empty table.
  EXPECT_EQ(1, SymbolDataInterface(kTable).GetVariableID(flag.GetUUID()));
  // A scalar is stored as a JSON array with one element, and the text ends with a newline.
  EXPECT_EQ("[ false ]\n", Column("value", flag.GetUUID()));
  EXPECT_EQ("0", Column("dimension", flag.GetUUID()));
  EXPECT_EQ("", Column("indexs", flag.GetUUID()));
  EXPECT_EQ("-1", Column("hmi_write_allowed", flag.GetUUID()));

  const int sizes[2] = {2, 3};
  SymbolRecord grid("GRID", kTypeArray, 2, sizes, kTypeInt);
  int* cells = static_cast<int*>(grid.GetValue());
  // The array's storage is one flat block of 2 * 3 = 6 ints, filled with -20, -10, 0, 10, 20 and
  // 30.
  for (int i = 0; i < 6; ++i) cells[i] = i * 10 - 20;
  ASSERT_TRUE(manager.SaveVariable(grid));
  EXPECT_EQ(2, SymbolDataInterface(kTable).GetVariableID(grid.GetUUID()));
  // For an array, type holds the array type itself and mem_type the type of its elements, here
  // int.
  EXPECT_EQ("5", Column("type", grid.GetUUID()));
  EXPECT_EQ("1", Column("mem_type", grid.GetUUID()));
  EXPECT_EQ("2", Column("dimension", grid.GetUUID()));
  EXPECT_EQ("[ 2, 3 ]\n", Column("indexs", grid.GetUUID()));
  EXPECT_EQ("[ -20, -10, 0, 10, 20, 30 ]\n", Column("value", grid.GetUUID()));

  // A renamed variable keeps its row.
  SymbolRecord renamed(flag);
  *static_cast<bool*>(renamed.GetValue()) = true;
  // Saved in between so that the row of FLAG is no longer the newest. Saving the copy must then
  // find id 1 again through the UUID the copy shares with the original, and not append a fourth
  // row.
  SymbolRecord other("OTHER", kTypeInt, 0, nullptr, 0);
  ASSERT_TRUE(manager.SaveVariable(other));
  ASSERT_TRUE(manager.SaveVariable(renamed));
  EXPECT_EQ(1, SymbolDataInterface(kTable).GetVariableID(flag.GetUUID()));
  EXPECT_EQ("[ true ]\n", Column("value", flag.GetUUID()));
  EXPECT_EQ(3, m_db->GetRecordCount(kTable, "", ""));
}

TEST_F(SymbolManagerTest, SavedVariablesLoadBackUnchanged) {
  {
    // The inner block ends the writer before the reader starts, so that the reader's values can
    // only come from the database.
    SymbolManager writer(kTable);
    SymbolRecord text("TEXT", kTypeString, 0, nullptr, 0);
    *static_cast<std::string*>(text.GetValue()) = "it's \"quoted\"'); drop table io_params_t; --";
    text.SetEnComment("O'Brien's comment");
    // The size vector is a temporary that is gone after this statement, so the record has to take
    // the size during construction.
    SymbolRecord speed("SPEEDS", kTypeArray, 1, std::vector<int>{2}.data(), kTypeSpeed);
    // Setting the second element shows that the whole array is stored, not just its start.
    static_cast<Velocity_Struct*>(speed.GetValue())[1].TCP = 250.5;
    SymbolRecord pose("POSE", kTypePose, 0, nullptr, 0);
    static_cast<Pose*>(pose.GetValue())->Z = -1.25;
    ASSERT_TRUE(writer.InsertVariable(text));
    ASSERT_TRUE(writer.InsertVariable(speed));
    ASSERT_TRUE(writer.InsertVariable(pose));
    ASSERT_TRUE(writer.FlushAllVariables());
  }
  SymbolManager reader(kTable);
  ASSERT_TRUE(reader.InitSymbolTable());
  EXPECT_EQ(3, reader.GetSymbolTable()->GetAllVariablesCount());
  SymbolRecord* text = reader.GetMemberPtr("TEXT");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("it's \"quoted\"'); drop table io_params_t; --", *static_cast<std::string*>(text->GetValue()));
  std::vector<std::string> columns;
  text->GetRecordValues(columns);
  // The English comment is the last of the record's column values, matching the column order of
  // the table.
  EXPECT_EQ("O'Brien's comment", columns.back());
  boost::shared_ptr<SymbolRecord>& speed = reader.GetVariable("SPEEDS");
  ASSERT_TRUE(speed);
  EXPECT_DOUBLE_EQ(250.5, static_cast<Velocity_Struct*>(speed->GetValue())[1].TCP);
  EXPECT_DOUBLE_EQ(-1.25, static_cast<Pose*>(reader.GetMemberPtr("POSE")->GetValue())->Z);
  EXPECT_FALSE(reader.GetVariable("NOPE"));
  EXPECT_TRUE(reader.HasSymbolRecordInDB(text->GetUUID()));
  EXPECT_FALSE(reader.HasSymbolRecordInDB("no-such-uuid"));
  // The DROP TABLE inside the stored text must have been treated as data, so the table is still
  // there.
  EXPECT_TRUE(m_db->TestTableExist(kTable));
}

// A value the load would refuse is never stored: a NaN or an infinity in a real, an
// element of a real array or a real of a record (stored as null or 1e+9999, which reads as
// "does not parse" at the next start) is refused and the row keeps what it held. Before,
// the save wrote it and the next start used the variable's default in its fault state.
TEST_F(SymbolManagerTest, AValueTheLoadWouldRefuseIsNeverStored) {
  SymbolManager manager(kTable);
  const int three[1] = {3};
  SymbolRecord real("REAL", kTypeDouble, 0, nullptr, 0);
  SymbolRecord reals("REALS", kTypeArray, 1, three, kTypeDouble);
  SymbolRecord speed("SPEED", kTypeSpeed, 0, nullptr, 0);
  SymbolRecord poses("POSES", kTypeArray, 1, three, kTypePose);
  struct Case {
    SymbolRecord* variable;
    double* real;  // the real the case spoils
  };
  // The four places a real can sit: a plain variable, the last element of an array, a field of a
  // record, and a field of a record inside an array.
  const Case cases[] = {
      {&real, static_cast<double*>(real.GetValue())},
      {&reals, static_cast<double*>(reals.GetValue()) + 2},
      {&speed, &static_cast<Velocity_Struct*>(speed.GetValue())->ORI},
      {&poses, &static_cast<Pose*>(poses.GetValue())[1].Q3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable->GetName());
    *c.real = 0.5;
    ASSERT_TRUE(manager.SaveVariable(*c.variable));
    // Read back after a good save of 0.5; each refused save must leave exactly this text in the
    // row.
    const std::string stored = Column("value", c.variable->GetUUID());
    // HUGE_VAL is infinity for IEEE doubles, so the loop covers NaN and both infinities.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
      *c.real = bad;
      EXPECT_FALSE(manager.SaveVariable(*c.variable)) << bad;
      EXPECT_EQ(Column("value", c.variable->GetUUID()), stored) << bad;
    }
    *c.real = 0.5;
  }
  SymbolManager reader(kTable);
  // Loading returns false if even one row is refused, so true covers all four variables.
  EXPECT_TRUE(reader.InitSymbolTable()) << "every stored row loads";
  EXPECT_EQ(4, reader.GetSymbolTable()->GetAllVariablesCount());
}

// The bad row goes in third, between good ones, so the test also shows that loading continues
// after the failure.
TEST_F(SymbolManagerTest, ABadRowIsSkippedAndTheRestLoad) {
  struct Case {
    const char* what;
    std::vector<std::string> bad;  // type, mem_type, dimension, indexs, value
  };
  // Each case breaks one property of the row. The sizes of the huge array multiply to
  // 10,000,000,000, more than a 32-bit int can hold, so the row must be refused without trusting
  // such a product.
  const Case cases[] = {
      {"dimension not a number", {"1", "0", "x", "", "[ 1 ]"}},
      {"negative dimension", {"1", "0", "-1", "", "[ 1 ]"}},
      {"sizes not matching the dimension", {"5", "1", "2", "[ 2 ]", "[ 1, 2 ]"}},
      {"huge array", {"5", "1", "2", "[ 100000, 100000 ]", "[]"}},
      {"two values for a scalar", {"1", "0", "0", "", "[ 1, 2 ]"}},
      {"value of the wrong kind", {"1", "0", "0", "", "[ \"1\" ]"}},
      {"type without a JSON form", {"13", "0", "0", "", ""}},
      {"duplicate name", {"1", "0", "0", "", "[ 1 ]"}},
  };
  // Ids run on across the cases and are not reused. The first case uses 1 to 4 and the second
  // starts at 5, although the table is emptied in between.
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(rc::db::kDBOk, m_db->ExecSQLCommand(std::string("delete from ") + kTable + ";"));
    PutRow(id++, "FIRST", "1", "0", "0", "", "[ 7 ]");
    PutRow(id++, "SECOND", "2", "0", "0", "", "[ 2.5 ]");
    const std::string name = std::string(c.what) == "duplicate name" ? "FIRST" : "THIRD";
    // The duplicate needs its own UUID: put it by hand.
    std::vector<std::string> values = {std::to_string(id++), "uuid-bad-" + std::to_string(id), name, c.bad[0],
                                       c.bad[1], c.bad[2], c.bad[3], c.bad[4], "0", "0", "0", "0", "0", "", "", "", ""};
    ASSERT_EQ(rc::db::kDBOk, m_db->ReplaceRecord(kTable, SYMBOL_TABLE_COLUMNS, values));
    PutRow(id++, "FOURTH", "1", "0", "0", "", "[ 4 ]");
    SymbolManager manager(kTable);
    EXPECT_FALSE(manager.InitSymbolTable());  // reported, after the rest loaded
    // Three of the four rows load. In the duplicate case that means just one variable named FIRST,
    // and which of the two rows supplies it is left open.
    EXPECT_EQ(3, manager.GetSymbolTable()->GetAllVariablesCount());
    EXPECT_NE(nullptr, manager.GetMemberPtr("SECOND"));
    EXPECT_NE(nullptr, manager.GetMemberPtr("FOURTH"));
  }
}

TEST_F(SymbolManagerTest, RowWithoutAPositiveIdCountsAsNew) {
  SymbolManager empty(kTable);
  // A table without rows is a successful load, not a failure.
  EXPECT_TRUE(empty.InitSymbolTable());
  EXPECT_EQ(0, empty.GetSymbolTable()->GetAllVariablesCount());

  PutRow(5, "FIVE", "1", "0", "0", "", "[ 5 ]");
  PutRow(0, "ZERO", "1", "0", "0", "", "[ 0 ]");
  SymbolManager manager(kTable);
  ASSERT_TRUE(manager.InitSymbolTable());
  SymbolRecord* zero = manager.GetMemberPtr("ZERO");
  ASSERT_NE(nullptr, zero);
  *static_cast<int*>(zero->GetValue()) = 42;
  ASSERT_TRUE(manager.FlushVariable("ZERO"));
  // The id 0 is not kept: the variable gets the highest id plus one, 5 + 1 = 6. The count of 2
  // below shows that the old row was replaced and not left behind as a second copy.
  EXPECT_EQ(6, SymbolDataInterface(kTable).GetVariableID("uuid-ZERO"));
  EXPECT_EQ(2, m_db->GetRecordCount(kTable, "", ""));
  EXPECT_EQ("[ 42 ]\n", Column("value", "uuid-ZERO"));
}

TEST_F(SymbolManagerTest, ConcurrentNewVariablesGetDistinctIds) {
  SymbolManager manager(kTable);
  std::vector<std::thread> threads;
  // Sized in advance, so that each thread writes its own element and the vector never reallocates
  // under them.
  std::vector<std::string> uuids(8);
  for (int t = 0; t < 8; ++t) {
    // The counter is captured by value, because the loop changes it while earlier threads may
    // still be running.
    threads.emplace_back([&manager, &uuids, t]() {
      SymbolRecord record("VAR" + std::to_string(t), kTypeInt, 0, nullptr, 0);
      *static_cast<int*>(record.GetValue()) = t;
      uuids[t] = record.GetUUID();
      EXPECT_TRUE(manager.SaveVariable(record));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int> ids;
  for (const std::string& uuid : uuids) ids.insert(SymbolDataInterface(kTable).GetVariableID(uuid));
  // A set drops repeated values, so if two threads had been given the same id it would hold fewer
  // than eight. Choosing the next id and writing the row must therefore act as one step.
  EXPECT_EQ((std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}), ids);
  EXPECT_EQ(8, m_db->GetRecordCount(kTable, "", ""));
}

TEST_F(SymbolManagerTest, DeleteCountsAndDeletesByName) {
  SymbolManager manager(kTable);
  // Flushing a manager that holds nothing succeeds and writes no rows.
  EXPECT_TRUE(manager.FlushAllVariables());
  EXPECT_EQ(0, m_db->GetRecordCount(kTable, "", ""));
  SymbolRecord keep("KEEP", kTypeInt, 0, nullptr, 0);
  SymbolRecord gone("GONE", kTypeInt, 0, nullptr, 0);
  ASSERT_TRUE(manager.InsertVariable(keep));
  ASSERT_TRUE(manager.InsertVariable(gone));
  ASSERT_TRUE(manager.FlushAllVariables());
  // An unknown name is reported as false and must not cost any row.
  EXPECT_FALSE(manager.DelSymbolRecod("UNKNOWN"));
  EXPECT_EQ(2, m_db->GetRecordCount(kTable, "", ""));
  // This removes the variable from memory and from the table, so deleting only the database row
  // afterwards finds nothing and returns false.
  EXPECT_TRUE(manager.DelSymbolRecod("GONE"));
  EXPECT_EQ(nullptr, manager.GetMemberPtr("GONE"));
  EXPECT_EQ(0, m_db->GetRecordCount(kTable, "name", "GONE"));
  EXPECT_EQ(1, m_db->GetRecordCount(kTable, "name", "KEEP"));
  EXPECT_FALSE(manager.DelSymbolRecordInDB("GONE"));
  EXPECT_TRUE(manager.HasSymbolRecordInTable(keep.GetUUID()));
  EXPECT_FALSE(manager.HasSymbolRecordInTable(gone.GetUUID()));

  // The copy keeps the identity of KEEP, so the update changes the value of the variable the
  // manager already holds.
  SymbolRecord changed(keep);
  *static_cast<int*>(changed.GetValue()) = 99;
  EXPECT_TRUE(manager.UpdateVariable(changed));
  EXPECT_EQ(99, *static_cast<int*>(manager.GetMemberPtr("KEEP")->GetValue()));
  EXPECT_TRUE(manager.FlushVariable("KEEP"));
  // Flushing or updating a deleted variable fails; neither may bring it back.
  EXPECT_FALSE(manager.FlushVariable("GONE"));
  EXPECT_FALSE(manager.UpdateVariable(gone));
}

TEST_F(SymbolManagerTest, FactoryHandsOutOneManagerPerTable) {
  boost::shared_ptr<SymbolManager> first = SymbolManagerFactory::GetParmasManager(2);
  ASSERT_TRUE(first);
  // The second request returns the same object, so callers of one table share its variables in
  // memory.
  EXPECT_EQ(first, SymbolManagerFactory::GetParmasManager(2));
  EXPECT_EQ("io_params_t", first->GetTableName());
  EXPECT_EQ(0, first->GetSymbolTable()->GetAllVariablesCount());
  // An index without a table gives a null pointer.
  EXPECT_FALSE(SymbolManagerFactory::GetParmasManager(9));
  EXPECT_EQ("global_variables_t", SymbolManagerFactory::GetParmasManager(0)->GetTableName());

  boost::shared_ptr<SymbolManager> model =
      SymbolManagerFactory::GetRobotModelInfoManager("QLB_4_axes", kRobotModelParams);
  ASSERT_TRUE(model);
  // The table name is the model name followed by a suffix that depends on the parameter kind:
  // "_params_t" here and "_default_params_t" below. An unknown kind gives a null pointer.
  EXPECT_EQ("QLB_4_axes_params_t", model->GetTableName());
  EXPECT_EQ(model, SymbolManagerFactory::GetRobotModelInfoManager("QLB_4_axes", kRobotModelParams));
  EXPECT_EQ("QLB_4_axes_default_params_t",
            SymbolManagerFactory::GetRobotModelInfoManager("QLB_4_axes", kRobotModelDefaultParams)->GetTableName());
  EXPECT_FALSE(SymbolManagerFactory::GetRobotModelInfoManager("QLB_4_axes", static_cast<RobotParamsType>(2)));

  // The default system variables load.
  boost::shared_ptr<SymbolManager> globals = SymbolManagerFactory::GetParmasManager(0);
  // The rows have to be loaded explicitly before they can be looked up. The casts below must match
  // the stored types: a double for the period and an int for the count.
  ASSERT_TRUE(globals->InitSymbolTable());
  SymbolRecord* period = globals->GetMemberPtr("INTERP_PERIOD");
  ASSERT_NE(nullptr, period);
  EXPECT_DOUBLE_EQ(0.002, *static_cast<double*>(period->GetValue()));
  EXPECT_EQ(500, *static_cast<int*>(globals->GetMemberPtr("MAX_LOOKAHEAD_NUM")->GetValue()));
}

}  // namespace
