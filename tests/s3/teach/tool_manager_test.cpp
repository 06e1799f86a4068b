/*
 * Runs ToolManager against a test database in which one tool is spread over tool_t, frame_t and
 * load_t. InitToolTable reads the rows into memory, and the getters answer from memory alone.
 * AddTool writes only the tables, so a new tool is visible to the getters after the next
 * InitToolTable, while UpdateTool of a loaded tool changes tables and memory together. The manager
 * calls return 0 on success, and the tests compare both sides: SQL for the rows, getters for the
 * records.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/logic/teach_data_hooks.h"
#include "database/logic/tool_manager.h"
#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

constexpr double kEps = 1e-12;

class ToolManagerTest : public TeachDbTest {
 protected:
  // The hook turns each rename into one string, such as "tool0>gun:0", so that a test can compare
  // the whole list. The base SetUp runs first.
  void SetUp() override {
    TeachDbTest::SetUp();
    teach_data_hooks::SetSymbolRenameHook([this](const std::string& from, const std::string& to, int kind) {
      m_renames.push_back(from + ">" + to + ":" + std::to_string(kind));
    });
  }
  // The hook's lambda holds this, and the fixture object is destroyed after its test; a hook left
  // in place would write through a dangling pointer.
  void TearDown() override { teach_data_hooks::SetSymbolRenameHook(nullptr); }

  // Values such as 1.0 / 3.0 and 0.30000000000000004 change if they are stored with fewer than 17
  // digits. The row ids of the frame and load are not set here, so a test that updates an existing
  // tool fills them in itself.
  static Tool Make(int id, const char* name) {
    Tool t;
    t.id = id;
    std::strcpy(t.name, name);
    t.rob_hold = true;
    t.frame.x = 100.0;
    t.frame.z = 0.1;
    t.frame.c = 1.0 / 3.0;
    std::strcpy(t.load.name, "payload \"heavy\"");
    t.load.mass = 12.345678901234567;
    t.load.cog.z = 0.30000000000000004;
    t.load.ix = 1e-7;
    return t;
  }

  std::vector<std::string> m_renames;
};

TEST_F(ToolManagerTest, LoadsTheDefaultToolWithItsFrameAndLoad) {
  ToolManager* m = ToolManager::GetInstance();
  // Nothing is loaded yet: the first id is -1, there is no default tool, and an unknown id does
  // not count as stationary.
  EXPECT_EQ(-1, ToolManager::GetFirstToolId());
  EXPECT_EQ(nullptr, ToolManager::GetDefaultTool());
  EXPECT_FALSE(ToolManager::IsStationaryTool(1));
  ASSERT_EQ(0, m->InitToolTable());
  EXPECT_EQ(1, ToolManager::GetFirstToolId());
  const Tool* t = ToolManager::GetTool("tool0");
  ASSERT_NE(nullptr, t);
  // Compares addresses: the default tool is the loaded record itself, not a copy.
  EXPECT_EQ(t, ToolManager::GetDefaultTool());
  EXPECT_EQ("tool0", ToolManager::GetToolName(1));
  EXPECT_TRUE(t->rob_hold);
  EXPECT_EQ(1, t->frame.id);
  EXPECT_EQ(1, t->load.id);
  EXPECT_STREQ("load0", t->load.name);
  EXPECT_EQ(1.0, t->load.aom.q1);
  EXPECT_FALSE(ToolManager::IsStationaryTool(1));
  EXPECT_EQ("", ToolManager::GetToolName(2));
}

TEST_F(ToolManagerTest, AddWritesThreeRowsAndTheReloadReadsThemBackExactly) {
  ToolManager* m = ToolManager::GetInstance();
  ASSERT_EQ(0, m->InitToolTable());
  // The quote, semicolon and dashes would end the string and the statement if the name were pasted
  // into SQL unescaped.
  const Tool t = Make(0, "torch 'MIG'; --");
  ASSERT_EQ(0, m->AddTool(t));
  int seq = 0;
  ASSERT_EQ(0, m->GetToolSeq(seq));
  // The tool was added with id 0 and got the next free one, 2.
  EXPECT_EQ(2, seq);
  EXPECT_EQ(nullptr, ToolManager::GetTool(2));
  // The default data has three frame rows and one load row, so the new ones are 4 and 2.
  EXPECT_EQ("4", Text("select frame_id from tool_t where id=2;"));
  EXPECT_EQ("2", Text("select load_id from tool_t where id=2;"));
  EXPECT_EQ("12.345678901234567", Text("select mass from load_t where id=2;"));
  EXPECT_EQ("0.33333333333333331", Text("select c from frame_t where id=4;"));

  ASSERT_EQ(0, m->InitToolTable());
  const Tool* got = ToolManager::GetTool(t.name);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(2, got->id);
  EXPECT_STREQ(t.load.name, got->load.name);
  EXPECT_EQ(t.load.mass, got->load.mass);
  EXPECT_EQ(t.load.cog.z, got->load.cog.z);
  EXPECT_EQ(t.frame.c, got->frame.c);
  KDL::Frame f;
  ASSERT_TRUE(ToolManager::GetToolFrame(2, f));
  // The stored 100 comes out as 0.1, millimetres to metres. The rotation is the identity although
  // frame.c is 1/3, because it is built from the quaternion, which Make leaves at its default.
  EXPECT_NEAR(0.1, f.p.x(), kEps);
  EXPECT_TRUE(KDL::Equal(KDL::Rotation::Identity(), f.M, kEps));
  // A missing tool does not leave f as it was: the call returns false and overwrites the earlier
  // result with the identity.
  EXPECT_FALSE(ToolManager::GetToolFrame(7, f));
  EXPECT_TRUE(KDL::Equal(KDL::Frame::Identity(), f, kEps));

  // Two tools of one name: the lower id.
  ASSERT_EQ(0, m->AddTool(t, 9));
  ASSERT_EQ(0, m->InitToolTable());
  EXPECT_EQ(2, ToolManager::GetTool(t.name)->id);
}

TEST_F(ToolManagerTest, UpdateWritesAllRowsRenamesAndCopiesInPlace) {
  ToolManager* m = ToolManager::GetInstance();
  ASSERT_EQ(0, m->InitToolTable());
  Tool* cached = ToolManager::GetTool(1);
  Tool t = Make(1, "gun");
  t.rob_hold = false;
  // With the stored row ids the update reaches the existing frame and load rows, so the counts
  // below stay at 3 and 1.
  t.frame.id = cached->frame.id;
  t.load.id = cached->load.id;
  ASSERT_EQ(0, m->UpdateTool(t));
  // The record is overwritten at its old address, so pointers handed out earlier stay valid and
  // show the new values.
  EXPECT_EQ(cached, ToolManager::GetTool(1));
  EXPECT_STREQ("gun", cached->name);
  EXPECT_EQ(t.load.mass, cached->load.mass);
  EXPECT_TRUE(ToolManager::IsStationaryTool(1));
  EXPECT_EQ(std::vector<std::string>{"tool0>gun:0"}, m_renames);
  EXPECT_EQ("false", Text("select rob_hold from tool_t where id=1;"));
  EXPECT_EQ("100", Text("select x from frame_t where id=1;"));
  EXPECT_EQ(t.load.name, Text("select name from load_t where id=1;"));
  EXPECT_EQ(3, Count("frame_t"));
  EXPECT_EQ(1, Count("load_t"));

  // The argument here is the record in memory itself, so the update has to cope with source and
  // target being the same object.
  ASSERT_EQ(0, m->UpdateTool(*cached));
  EXPECT_EQ(1u, m_renames.size()) << "an unchanged name renames nothing";
  ASSERT_EQ(0, m->InitToolTable());
  EXPECT_EQ(cached, ToolManager::GetTool(1));
  EXPECT_STREQ("gun", cached->name);
  EXPECT_FALSE(cached->rob_hold);
}

TEST_F(ToolManagerTest, UpdateOfAMissingIdAddsAndAZeroIdCanOnlyBeAddedOnce) {
  ToolManager* m = ToolManager::GetInstance();
  ASSERT_EQ(0, m->InitToolTable());
  ASSERT_EQ(0, m->UpdateTool(Make(4, "new")));
  EXPECT_TRUE(m->CheckToolExist(4));
  // An update that turns into an add behaves like AddTool: the rows exist, but memory has no tool
  // 4 until a reload.
  EXPECT_EQ(nullptr, ToolManager::GetTool(4));
  EXPECT_EQ(4, Count("frame_t"));
  EXPECT_EQ(2, Count("load_t"));

  ASSERT_EQ(0, m->UpdateTool(Make(0, "zero")));
  EXPECT_NE(0, m->UpdateTool(Make(0, "zero again")));
  // One default tool, "new" and "zero" make 3. The refused second add leaves no frame or load row
  // behind either: 3 + 2 = 5 and 1 + 2 = 3.
  EXPECT_EQ(3, Count("tool_t"));
  EXPECT_EQ(5, Count("frame_t"));
  EXPECT_EQ(3, Count("load_t"));
}

TEST_F(ToolManagerTest, OnlyTheExactTextTrueIsHeldByTheRobot) {
  Exec("update tool_t set rob_hold='TRUE' where id=1;");
  ASSERT_EQ(0, ToolManager::GetInstance()->InitToolTable());
  EXPECT_TRUE(ToolManager::IsStationaryTool(1));
  // Tool 5 has a frame but no load row and tool 6 the reverse, so each missing part is tested by
  // itself.
  Exec("insert into tool_t(id,name,rob_hold,frame_id,load_id) values(5,'no load','true',1,77);");
  Exec("insert into tool_t(id,name,rob_hold,frame_id,load_id) values(6,'no frame','true',77,1);");
  EXPECT_EQ(7, ToolManager::GetInstance()->InitToolTable()) << "tools that do not load fail the load";
  EXPECT_EQ(nullptr, ToolManager::GetTool(5)) << "a tool without its load row is not loaded";
  EXPECT_EQ(nullptr, ToolManager::GetTool(6)) << "a tool without its frame row is not loaded";
  EXPECT_NE(nullptr, ToolManager::GetTool(1)) << "the others still load";
  // With both broken tools gone, the next failure can only come from the load value; '1,5' has a
  // decimal comma and is no number.
  Exec("delete from tool_t where id in (5, 6);");
  Exec("update load_t set ix='1,5' where id=1;");
  EXPECT_EQ(7, ToolManager::GetInstance()->InitToolTable());
}

TEST_F(ToolManagerTest, AFailureAtAnyStatementLeavesNoRowOfAnyTable) {
  ToolManager* m = ToolManager::GetInstance();
  ASSERT_EQ(0, m->InitToolTable());
  const std::vector<std::string> tables = {"frame_t", "load_t", "tool_t"};
  ForEachFailingStatement(tables, [&] { return m->AddTool(Make(0, "added")) == 0; });
  // The default tool plus one: of all the attempts only the successful one left a row.
  EXPECT_EQ(2, Count("tool_t"));
  EXPECT_EQ(2, Count("load_t"));
  ForEachFailingStatement(tables, [&] { return m->AddTool(Make(0, "under id"), 6) == 0; });

  Tool t = Make(1, "changed");
  t.frame.id = 1;
  t.load.id = 1;
  ForEachFailingStatement(tables, [&] {
    const bool ok = m->UpdateTool(t) == 0;
    // After a failed attempt memory must still match the tables, so neither the cached name nor
    // the rename list may have changed.
    if (!ok) {
      EXPECT_STREQ("tool0", ToolManager::GetTool(1)->name);
      EXPECT_TRUE(m_renames.empty());
    }
    return ok;
  });
  EXPECT_STREQ("changed", ToolManager::GetTool(1)->name);
}

}  // namespace
