// Task table and operator accounts on the default database.

#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/logic/record_text.h"
#include "database/logic/task_para_manager.h"
#include "database/logic/user_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

// Only id 1 is a motion task. The name goes through SetField because one test passes 35
// characters; strcpy checks no length, so the two literals below must stay shorter than their
// fields.
TaskParam MakeTask(int id, const char* name, int type) {
  TaskParam t;
  t.id = id;
  record_text::SetField(t.task_name, sizeof(t.task_name), name);
  t.task_type = type;
  t.is_motion_task = id == 1;
  t.trust_level = 2;
  std::strcpy(t.main_entry, "main");
  std::strcpy(t.project_path, "/prj/it's");
  return t;
}

// The password is passed in clear text; the manager turns it into a hash when it stores the
// account.
User MakeUser(int id, const char* name, int level, const char* password) {
  User u;
  u.id = id;
  u.level = level;
  record_text::SetField(u.name, sizeof(u.name), name);
  record_text::SetField(u.password, sizeof(u.password), password);
  return u;
}

TEST_F(TeachDbTest, TasksLoadListAddChangeAndRemove) {
  TaskParaManager& m = *TaskParaManager::GetInstance();
  ASSERT_EQ(0, m.InitTaskTable());
  EXPECT_TRUE(m.GetTaskTable().empty());
  EXPECT_EQ(0, m.GetNumOfTask());
  m_db->FailAt(2);  // an update after the count would fail
  EXPECT_TRUE(m.DeselectAllStaticAndSemistaticTasks());  // empty: the count is its only statement
  EXPECT_FALSE(m_db->Fired());
  m_db->FailAt(0);

  // The last argument is the selection, which is kept beside the task: 2 starts selected, 1 does
  // not.
  ASSERT_EQ(0, m.AddTask(MakeTask(2, "T_ROB1'x", 0), true));
  ASSERT_EQ(0, m.AddTask(MakeTask(1, "static_task_with_a_name_of_35_chars", 3), false));
  EXPECT_EQ("0", Text("select is_selected from task_t where id=1;"));
  // Task 1 was added second. Setting its timestamp back makes it load first, so the order checked
  // below can only come from the timestamp.
  Exec("update task_t set timestamp='2000-01-01 00:00:00' where id=1;");
  EXPECT_TRUE(m.GetTaskTable().empty());  // writes do not touch the loaded copy
  ASSERT_EQ(0, m.InitTaskTable());
  ASSERT_EQ(2u, m.GetTaskTable().size());
  EXPECT_EQ(1, m.GetTaskTable()[0].id);  // ascending timestamp
  // The 35 characters of the name are cut to 30, which drops "chars".
  EXPECT_STREQ("static_task_with_a_name_of_35_", m.GetTaskTable()[0].task_name);
  EXPECT_STREQ("T_ROB1'x", m.GetTaskTable()[1].task_name);
  EXPECT_STREQ("/prj/it's", m.GetTaskTable()[1].project_path);
  EXPECT_TRUE(m.GetTaskTable()[0].is_motion_task);
  // The selection table is indexed by task id, while the task table above is indexed by position.
  EXPECT_TRUE(m.GetTaskSelectStateTable()[2]);
  EXPECT_FALSE(m.GetTaskSelectStateTable()[1]);

  ASSERT_TRUE(m.UpdateTaskSelectState(1, true));
  // A second load takes each selection as the table holds it now.
  ASSERT_EQ(0, m.InitTaskTable());
  EXPECT_TRUE(m.GetTaskSelectStateTable()[1]);
  // Task 1 has type 3 and loses its selection; task 2 has type 0 and keeps it.
  ASSERT_TRUE(m.DeselectAllStaticAndSemistaticTasks());
  EXPECT_EQ("0", Text("select is_selected from task_t where id=1;"));
  EXPECT_EQ("1", Text("select is_selected from task_t where id=2;"));
  TaskParam changed = MakeTask(2, "renamed", 0);
  // Changes the name and leaves the selection as it was, still 1.
  ASSERT_EQ(0, m.UpdateTask(changed));
  EXPECT_EQ("renamed|1", Text("select task_name||'|'||is_selected from task_t where id=2;"));
  EXPECT_EQ(TaskParaManager::kTaskNotExist, m.UpdateTask(MakeTask(9, "x", 0)));
  EXPECT_FALSE(m.UpdateTaskSelectState(9, true));
  EXPECT_FALSE(m.CheckTaskExist(-1));
  EXPECT_TRUE(m.RemoveTask(9));  // absent: a warning, still true
  EXPECT_TRUE(m.RemoveTask(2));
  EXPECT_EQ(1, m.GetNumOfTask());
  // Empties the table and both loaded copies, unlike AddTask, which leaves the copies to the next
  // load.
  EXPECT_TRUE(m.ClearTaskTable());
  EXPECT_EQ(0, m.GetNumOfTask());
  EXPECT_TRUE(m.GetTaskTable().empty());
  EXPECT_TRUE(m.GetTaskSelectStateTable().empty());
}

TEST_F(TeachDbTest, TaskRowThatDoesNotConvertFailsTheLoad) {
  // SQLite takes the text 'yes' without complaint. The row fails only when the load converts it,
  // and InitTaskTable returns the database error rather than skipping the row.
  Exec("insert into task_t values(1,'a',0,0,'yes','0',0,'main','p',datetime('now'));");
  EXPECT_EQ(rc::db::kDBSqlError, TaskParaManager::GetInstance()->InitTaskTable());
}

TEST_F(TeachDbTest, PasswordsAreStoredAsSaltedHashes) {
  UserManager& m = *UserManager::GetInstance();
  ASSERT_EQ(0, m.InitUserTable(true));
  EXPECT_TRUE(m.VerifyUser("admin", "admin", 0));  // the default account
  User a = MakeUser(0, "ann", 2, "s3cr'et");
  User b = MakeUser(0, "bob", 2, "s3cr'et");
  ASSERT_EQ(0, m.AddUser(a, false));
  // This overload stores the account under the given 7 and not under the record's id of 0. The
  // sequence number read below then follows it.
  ASSERT_EQ(0, m.AddUser(b, 7, false));
  int seq = 0;
  ASSERT_EQ(0, m.GetUserSeq(seq));
  EXPECT_EQ(7, seq);
  const std::string ca = Text("select password from user_t where name='ann';");
  const std::string cb = Text("select password from user_t where id=7;");
  // Found at position 0, so the stored text begins with the marker that sets a hash apart from
  // clear text.
  EXPECT_EQ(0u, ca.find(user_credential::kMarker));
  EXPECT_NE(ca, cb);  // different salts
  EXPECT_EQ(std::string::npos, ca.find("s3cr'et"));

  // Loads the accounts from the table, so the checks below run against the stored hashes.
  ASSERT_EQ(0, m.InitUserTable(false));
  EXPECT_TRUE(m.VerifyUser("ann", "s3cr'et", 2));
  EXPECT_FALSE(m.VerifyUser("ann", "s3cr'et", 3));  // levels compare for equality
  EXPECT_FALSE(m.VerifyUser("ann", "s3cr'eT", 2));
  EXPECT_FALSE(m.VerifyUser("ann", "", 2));
  EXPECT_FALSE(m.VerifyUser("nobody", "s3cr'et", 2));

  // Nothing of the password reaches the database file.
  std::ifstream file(rc::db::DBManager::DatabasePath(), std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::string::npos, bytes.find("s3cr'et"));
}

TEST_F(TeachDbTest, LegacyClearTextVerifiesOnceAndIsRewrittenAsHash) {
  // Two accounts share a name, with passwords in clear text as the table may still hold them. The
  // name resolves to id 5, so the password of id 6 never matches.
  Exec("insert into user_t(id,name,type,password) values(5,'old',1,'pw'),(6,'old',2,'other');");
  UserManager& m = *UserManager::GetInstance();
  ASSERT_EQ(0, m.InitUserTable(true));
  EXPECT_FALSE(m.VerifyUser("old", "pw ", 1));
  EXPECT_FALSE(m.VerifyUser("old", "other", 2));  // the lower id is the account
  // Failed checks must not rewrite anything; only a matching password turns the clear text into a
  // hash.
  EXPECT_EQ("pw", Text("select password from user_t where id=5;"));
  EXPECT_TRUE(m.VerifyUser("old", "pw", 1));
  const std::string stored = Text("select password from user_t where id=5;");
  EXPECT_TRUE(user_credential::IsHashed(stored));
  // The rewrite reaches the loaded account as well as the row. The next check therefore compares
  // with the hash in memory, and the one after the reload with the hash from the table.
  EXPECT_EQ(stored, UserManager::GetUser(5)->credential);
  EXPECT_TRUE(m.VerifyUser("old", "pw", 1));
  ASSERT_EQ(0, m.InitUserTable(false));
  EXPECT_TRUE(m.VerifyUser("old", "pw", 1));
  // Make hashes the empty string too, so an account without a password accepts only the empty one.
  EXPECT_TRUE(user_credential::Matches(user_credential::Make(""), ""));  // empty password like any other
  EXPECT_FALSE(user_credential::Matches(user_credential::Make(""), "x"));
}

TEST_F(TeachDbTest, UserUpdateRewritesOrInsertsAndAFailureKeepsTheAccount) {
  UserManager& m = *UserManager::GetInstance();
  ASSERT_EQ(0, m.InitUserTable(true));
  UserAccount* admin = UserManager::GetUser("admin");
  ASSERT_NE(admin, nullptr);
  User change = MakeUser(admin->id, "admin", 0, "n3w");
  // The statement order matters here: if UpdateUser ran another statement before its update, this
  // number would have to change.
  m_db->FailAt(2);  // the count passes, the update fails
  EXPECT_NE(0, m.UpdateUser(change, false));
  EXPECT_TRUE(m.VerifyUser("admin", "admin", 0));
  ASSERT_EQ(0, m.UpdateUser(change, true));
  // The account is changed in place, so a pointer from GetUser stays valid across an update.
  EXPECT_EQ(admin, UserManager::GetUser(1));  // same address, new values
  EXPECT_TRUE(m.VerifyUser("admin", "n3w", 0));
  EXPECT_FALSE(m.VerifyUser("admin", "admin", 0));

  // No account has id 40, so UpdateUser adds a row. Unlike a change to a loaded account, it cannot
  // be used until the table is loaded again.
  User fresh = MakeUser(40, "eve", 1, "pw");
  EXPECT_EQ(0, m.UpdateUser(fresh, false));  // no row: inserted under its id
  EXPECT_EQ("eve", Text("select name from user_t where id=40;"));
  EXPECT_EQ(nullptr, UserManager::GetUser(40));  // reaches the map with the next load
  ASSERT_EQ(0, m.InitUserTable(false));
  EXPECT_TRUE(m.VerifyUser("eve", "pw", 1));
}

}  // namespace
