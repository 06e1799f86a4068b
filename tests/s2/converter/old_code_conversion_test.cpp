/*
 * Checks the conversion of stored frames, loads, tool offsets, robot targets and whole program
 * trees from an older tool axis convention to a new one. The rule throughout is a quarter turn in
 * which the old X axis becomes the new Z axis, so a point (x, y, z) becomes (-z, y, x). The tests
 * climb from single values, through single program lines and a directory tree, to the complete run
 * over a workspace and its stored tools. Tools come either from an in-memory store, which records
 * its updates, or from the real tool manager and its database.
 */
#include "database/old_code_conversion.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "database/logic/tool_manager.h"
#include "database/manager/default_database.h"
#include "support/temp_root.h"

namespace {

namespace fs = boost::filesystem;

constexpr double kRoundEps = 1e-9;  // rounding of the floating-point quarter turns

// Tools kept in memory, as the tool manager would hold them.
class FakeToolStore : public ConversionToolStore {
 public:
  // Ids come out in ascending order because std::map is sorted, and the list is a copy, so
  // updating tools while walking it disturbs nothing.
  std::vector<int> ToolIds() override {
    std::vector<int> ids;
    for (const auto& entry : m_tools) ids.push_back(entry.first);
    return ids;
  }
  // The pointer refers to the stored element itself: a later UpdateTool with the same id assigns
  // over it, so values read through an old pointer change too. An unknown id gives null.
  const Tool* GetTool(int id) override {
    auto it = m_tools.find(id);
    return it == m_tools.end() ? nullptr : &it->second;
  }
  // Each call is logged before the tool is stored, so m_updates shows order and repeats as well as
  // which tools were written. An unknown id is inserted rather than refused.
  int UpdateTool(const Tool& tool) override {
    m_updates.push_back(tool.id);
    m_tools[tool.id] = tool;
    return 0;
  }
  std::map<int, Tool> m_tools;
  std::vector<int> m_updates;
};

// A missing file gives the same empty string as an empty one, so callers that must tell them apart
// need a separate check.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Output of HandleModLine for one line ("" when it was not rewritten).
std::string Convert(OldCodeConversion& converter, const std::string& line, int* result = nullptr) {
  const std::string path = "line.out";
  std::string written;
  {
    // The inner block closes the stream before the file is read back; otherwise the text could
    // still sit in its buffer. Truncation removes what the previous call wrote, so an empty result
    // really belongs to this line.
    std::ofstream out(path, std::ios::trunc);
    const int res = converter.HandleModLine(line, out);
    if (result != nullptr) *result = res;
  }
  written = ReadAll(path);
  return written;
}

class OldCodeConversionTest : public varnos::test::TempRootTest {
 protected:
  OldCodeConversion m_converter;
};

TEST_F(OldCodeConversionTest, ToolFrameAndLoad) {
  CFrame in;
  in.id = 4;
  in.x = 100;
  CFrame out;
  // A marker value: it must survive the call, which shows that the conversion fills in only some
  // members of the output.
  out.a = 7;
  m_converter.ChangeDBToolFrame(in, out);
  EXPECT_EQ(4, out.id);
  EXPECT_NEAR(0.0, out.x, 1e-12);
  EXPECT_NE(0.0, out.x) << "computed with the floating-point quarter turn";
  EXPECT_NEAR(0.0, out.y, 1e-12);
  EXPECT_DOUBLE_EQ(100.0, out.z);
  // The magnitude is compared because q and -q describe the same rotation, and the sign depends on
  // how the quaternion was extracted.
  EXPECT_NEAR(1.0, std::fabs(out.q1), kRoundEps);
  EXPECT_EQ(7, out.a) << "angle values are not written";

  // A turn about the old X axis becomes a turn about the new Z axis (C X C^T = Z).
  in.q1 = std::cos(M_PI / 8);
  in.q2 = std::sin(M_PI / 8);
  in.q3 = in.q4 = 0;
  m_converter.ChangeDBToolFrame(in, out);
  EXPECT_NEAR(std::cos(M_PI / 8), std::fabs(out.q1), kRoundEps);
  EXPECT_NEAR(0.0, out.q2, kRoundEps);
  EXPECT_NEAR(0.0, out.q3, kRoundEps);
  EXPECT_NEAR(std::sin(M_PI / 8), std::fabs(out.q4), kRoundEps);

  Load load;
  load.id = 3;
  std::strcpy(load.name, "payload");
  load.mass = 5;
  // Unlike the frame, the load is converted by swapping and negating components, so exact
  // comparison holds: (10, 20, 30) becomes (-30, 20, 10). The inertias 1, 2, 3 become 3, 2, 1
  // without a sign, since a moment of inertia is the same about an axis and its opposite.
  load.cog = Pos{10, 20, 30};
  load.ix = 1;
  load.iy = 2;
  load.iz = 3;
  Load turned;
  m_converter.ChangeDBToolLoad(load, turned);
  EXPECT_EQ(3, turned.id);
  EXPECT_STREQ("payload", turned.name);
  EXPECT_EQ(5, turned.mass);
  EXPECT_EQ(-30, turned.cog.x);
  EXPECT_EQ(20, turned.cog.y);
  EXPECT_EQ(10, turned.cog.z);
  EXPECT_EQ(3, turned.ix);
  EXPECT_EQ(2, turned.iy);
  EXPECT_EQ(1, turned.iz);
}

TEST_F(OldCodeConversionTest, RelToolOffsets) {
  // The structure is changed in place. Offsets follow the point rule, and zero angles must stay
  // zero because the identity rotation looks the same in both conventions.
  RelToolInfo shift;
  shift.Dx = 10;
  shift.Dy = 20;
  shift.Dz = 30;
  m_converter.ChangeRelTool(shift);
  EXPECT_EQ(-30, shift.Dx);
  EXPECT_EQ(20, shift.Dy);
  EXPECT_EQ(10, shift.Dz);
  EXPECT_NEAR(0.0, shift.Rx, kRoundEps);
  EXPECT_NEAR(0.0, shift.Ry, kRoundEps);
  EXPECT_NEAR(0.0, shift.Rz, kRoundEps);

  // The same change of axes applied to angles: 30 degrees about the old X axis comes out as 30
  // degrees about the new Z axis.
  RelToolInfo turn;
  turn.Rx = 30;
  m_converter.ChangeRelTool(turn);
  EXPECT_NEAR(0.0, turn.Rx, kRoundEps);
  EXPECT_NEAR(0.0, turn.Ry, kRoundEps);
  EXPECT_NEAR(30.0, turn.Rz, kRoundEps);

  // A robot target's orientation: R D, a unit quaternion whatever the input norm.
  double q[4] = {2, 0, 0, 0};
  m_converter.ChangeRobtargetRot(q);
  EXPECT_NEAR(std::cos(M_PI / 4), std::fabs(q[0]), kRoundEps);
  EXPECT_NEAR(std::sin(M_PI / 4), std::fabs(q[2]), kRoundEps);
  EXPECT_NEAR(1.0, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], kRoundEps);
}

TEST_F(OldCodeConversionTest, ModuleLines) {
  int res = 0;
  const std::string target =
      Convert(m_converter, "  CONST robtarget p1 = p:{{100,0,50},{1,0,0,0}}{cfg 0,-1,2,0}{EJ 0,0,0,0,0,0}; ! c", &res);
  EXPECT_EQ(0, res);
  // Only the orientation of a target changes; its position 100, 0, 50 is just reprinted with nine
  // decimals. The indentation is kept here, while the rewritten move line below loses it.
  EXPECT_EQ(0u, target.find("  CONST robtarget p1 = p:{{100.000000000,0.000000000,50.000000000},{0.707106781,"))
      << target;
  EXPECT_NE(std::string::npos, target.find("}}{cfg 0,-1,2,0}{EJ 0.000000000,"));
  EXPECT_EQ('}', target[target.size() - 2]) << "the text after the last field is dropped";

  const std::string movel = Convert(m_converter, "    MoveL RelTool(p1,10,20,30,0,0,0),v100,z10,tool0", &res);
  EXPECT_EQ(0, res);
  EXPECT_EQ(0u, movel.find("MoveL RelTool(p1,-30.000000000,20.000000000,10.000000000,")) << movel;
  EXPECT_NE(std::string::npos, movel.find("),v100,z10,tool0\n"));

  // A RelTool outside a move instruction and a move without RelTool both give -1 and write
  // nothing, which tells the caller that the line was not rewritten.
  EXPECT_EQ("", Convert(m_converter, "  x := RelTool(p1,10,20,30,0,0,0);", &res));
  EXPECT_EQ(-1, res);
  EXPECT_EQ("", Convert(m_converter, "  MoveL p1,v100,z10,tool0;", &res));
  EXPECT_EQ(-1, res);
  // Fields longer than their buffers do not scan: the line is left as it is.
  EXPECT_EQ("", Convert(m_converter, "MoveL RelTool(" + std::string(40, 'p') + ",1,2,3,0,0,0),v1,z1,t", &res));
  EXPECT_EQ(-1, res);
  EXPECT_EQ("", Convert(m_converter, "MoveL RelTool(p1,1,2),v1,z1,t", &res));
  EXPECT_EQ(-1, res);

  // Either point of a two-point move may carry the offset. Each RelTool is converted by itself,
  // and a plain point beside it passes through unchanged, whichever side it is on.
  const std::string both =
      Convert(m_converter, "MoveC RelTool(p1,1,2,3,0,0,0),RelTool(p2,4,5,6,0,0,0),v100,z10,tool0", &res);
  EXPECT_EQ(0, res);
  EXPECT_NE(std::string::npos, both.find("RelTool(p1,-3.000000000,2.000000000,1.000000000,")) << both;
  EXPECT_NE(std::string::npos, both.find("RelTool(p2,-6.000000000,5.000000000,4.000000000,")) << both;
  const std::string left = Convert(m_converter, "MoveC RelTool(p1,1,2,3,0,0,0),p2,v100,z10,tool0", &res);
  EXPECT_EQ(0, res);
  EXPECT_NE(std::string::npos, left.find("),p2,v100,z10,tool0\n")) << left;
  const std::string right = Convert(m_converter, "MoveT p1,RelTool(p2,1,2,3,0,0,0),v100,z10,tool0", &res);
  EXPECT_EQ(0, res);
  EXPECT_EQ(0u, right.find("MoveT p1,RelTool(p2,-3.000000000,")) << right;
}

TEST_F(OldCodeConversionTest, TreeIsCopiedAndConvertedOnce) {
  fs::create_directories("ws/project/empty");
  {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before the conversion reads them.
    std::ofstream("ws/project/main.mod") << "MODULE main\n  MoveL RelTool(p1,10,20,30,0,0,0),v100,z10,tool0\n"
                                            "  ! robtarget p:{{1,2,3},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}\n"
                                            "ENDMODULE\n";
    std::ofstream("ws/project/demo.VK") << "main.mod\n";
  }
  ASSERT_EQ(0, m_converter.GoThroughDirFiles("ws", "ws_conv"));
  EXPECT_TRUE(fs::is_directory("ws_conv/project/empty"));
  EXPECT_EQ("main.mod\n", ReadAll("ws_conv/project/demo.VK"));
  const std::string converted = ReadAll("ws_conv/project/main.mod");
  // Four lines in, four lines out: a rewritten line must replace its original, not be added next
  // to it, and lines that need no change must still be copied.
  EXPECT_EQ(4, std::count(converted.begin(), converted.end(), '\n'));
  EXPECT_NE(std::string::npos, converted.find("MoveL RelTool(p1,-30.000000000,20.000000000,10.000000000,"));
  EXPECT_EQ(std::string::npos, converted.find("MoveL RelTool(p1,10,20,30"));
  EXPECT_NE(std::string::npos, ReadAll("ws/project/main.mod").find("MoveL RelTool(p1,10,20,30"))
      << "the old tree is not changed";
  EXPECT_EQ(-1, m_converter.GoThroughDirFiles("ws", "ws_conv")) << "an existing target is refused";
  EXPECT_EQ(-1, m_converter.GoThroughDirFiles("missing", "missing_conv"));
}

TEST_F(OldCodeConversionTest, StoredToolsAreConvertedOnlyOnce) {
  FakeToolStore store;
  Tool gripper;
  gripper.id = 5;
  std::strcpy(gripper.name, "gripper");
  gripper.rob_hold = false;
  gripper.frame.x = 100;
  gripper.load.cog = Pos{10, 20, 30};
  store.m_tools[5] = gripper;
  Tool probe;
  probe.id = 2;
  std::strcpy(probe.name, "probe");
  probe.frame.z = 50;
  store.m_tools[2] = probe;

  fs::create_directories("workspace/p");
  std::ofstream("workspace/p/main.mod") << "MODULE main\nENDMODULE\n";
  std::ofstream("varnos.db") << "database bytes";

  OldCodeConversion converter(&store);
  ASSERT_TRUE(converter.ConvertOldCodeAndDB("workspace/", "varnos.db"));
  // The order is that of the ids, not of insertion, and each tool appears once. A second pass
  // would turn the probe again, from (-50, 0, 0) to (0, 0, -50).
  EXPECT_EQ((std::vector<int>{2, 5}), store.m_updates);
  EXPECT_NEAR(-50.0, store.m_tools[2].frame.x, 1e-12);
  EXPECT_NEAR(100.0, store.m_tools[5].frame.z, 1e-12);
  EXPECT_EQ(-30, store.m_tools[5].load.cog.x);
  EXPECT_STREQ("gripper", store.m_tools[5].name);
  EXPECT_FALSE(store.m_tools[5].rob_hold);
  EXPECT_EQ("database bytes", ReadAll("varnos.db.tcp_changed_bak"));
  EXPECT_TRUE(fs::is_regular_file("workspace_conv/p/main.mod"));

  // A second run touches nothing: the tools keep their converted frames.
  fs::remove_all("workspace_conv");
  // The converted tree was removed first, so this refusal cannot come from an existing target
  // folder. The trailing slash is left out this time and must make no difference.
  EXPECT_FALSE(converter.ConvertOldCodeAndDB("workspace", "varnos.db"));
  EXPECT_EQ(2u, store.m_updates.size());
  EXPECT_FALSE(fs::exists("workspace_conv"));

  FakeToolStore empty;
  OldCodeConversion nothing(&empty);
  EXPECT_EQ(0, nothing.ChangeToolInDB());
  EXPECT_TRUE(empty.m_updates.empty());
}

TEST_F(OldCodeConversionTest, ToolsOfTheToolManagerAreRewrittenInTheDatabase) {
  ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
  ToolManager* tools = ToolManager::GetInstance();
  ASSERT_EQ(0, tools->InitToolTable());
  Tool probe;
  std::strcpy(probe.name, "probe");
  probe.frame.x = 100;
  probe.load.cog = Pos{10, 20, 30};
  probe.load.ix = 1;
  probe.load.iz = 3;
  ASSERT_EQ(0, tools->AddTool(probe, 7));
  ASSERT_EQ(0, tools->InitToolTable());

  // Built without a store, the converter works on the tool manager's own tools.
  OldCodeConversion converter;
  EXPECT_EQ(0, converter.ChangeToolInDB());
  Tool converted;
  ASSERT_TRUE(ToolManager::ReadTool(7, converted));
  EXPECT_NEAR(100.0, converted.frame.z, 1e-9);
  EXPECT_NEAR(0.0, converted.frame.x, 1e-9);
  EXPECT_EQ(-30, converted.load.cog.x);
  EXPECT_EQ(3, converted.load.ix);
  EXPECT_STREQ("probe", converted.name);

  // The rows changed, not only the cache: a fresh load sees the converted tool.
  double z = 0.0;
  boost::shared_ptr<rc::db::DBInterface> db = rc::db::DBManager::GetInstance()->GetRobVarDBInterface();
  // The frame lies in a table of its own, linked by frame_id, so the join shows that this linked
  // row was rewritten too.
  ASSERT_EQ(rc::db::kDBOk,
            db->GetResultData("select f.z from tool_t t join frame_t f on t.frame_id = f.id where t.id = 7;", z));
  EXPECT_NEAR(100.0, z, 1e-9);
}

}  // namespace
