// Projects on disk in the workspace layout: loading, the workspace boundary, the grammar
// check with its codes and lines, and the preparation of module declarations.

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "support/language_fixture.h"
#include "support/log_capture.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace {

// Writes small projects into a temporary workspace and checks at which step the compiler refuses
// them, with which code, argument and line. LoadProject judges the directory and its module files;
// GrammarCheck and PreprocessingProject then work on the project loaded last, so a load has to
// come first. Several checks also look at what a refusal leaves behind, such as the module list,
// the prepared symbols and the file bytes.
class Project : public varnos::test::LanguageTest {
 protected:
  // Also serves as the text of other.mod, where the load still fails: the file name main.mod
  // counts, not the module name inside.
  const std::vector<std::string> kMain = {"MODULE main", "PROC main()", "EndProc", "ENDMODULE"};
};

}  // namespace

TEST_F(Project, DirectoriesThatAreNoWorkspaceProjectAreRefused) {
  const std::string good = WriteProject("good", {{"main.mod", kMain}});
  EXPECT_EQ(C().LoadProject(good), kLoadOk);
  EXPECT_EQ(C().Modules().size(), 1u);

  // Outside the workspace, even with both files.
  const std::string outside = m_temp_root.Root() + "/elsewhere";
  fs::create_directories(outside);
  // Opening the stream creates the empty marker file, and the temporary closes it at the end of
  // the statement.
  std::ofstream(outside + "/.VK").flush();
  fs::copy_file(good + "/main.mod", outside + "/main.mod");
  varnos::test::LogCapture log;
  EXPECT_EQ(C().LoadProject(outside), kLoadInvalidDirectory);
  EXPECT_TRUE(C().Modules().empty());  // the previous project is dropped
  // A path that leaves the workspace through "..", and one through a link.
  EXPECT_EQ(C().LoadProject(VELKL::WorkspaceDir() + "good/../../../../../elsewhere"), kLoadInvalidDirectory);
  // The text of this path begins with the workspace directory, so the refusal shows that links are
  // resolved before the comparison.
  fs::create_directory_symlink(outside, VELKL::WorkspaceDir() + "linked");
  EXPECT_EQ(C().LoadProject(VELKL::WorkspaceDir() + "linked"), kLoadInvalidDirectory);
  EXPECT_EQ(C().LoadProject(VELKL::WorkspaceDir()), kLoadInvalidDirectory);
  // One message each for the outside directory, the path with "..", the link and the workspace
  // root itself.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "Prog project path is not start with["), 4);

  const std::string vkDir = WriteProject("vkdir", {{"main.mod", kMain}});
  fs::remove(vkDir + "/.VK");
  // The name .VK exists again, but as a directory, so a check for mere existence would let the
  // project through.
  fs::create_directory(vkDir + "/.VK");
  EXPECT_EQ(C().LoadProject(vkDir), kLoadInvalidDirectory);
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "not exist vaild .VK"), 1);
  const std::string noMain = WriteProject("nomain", {{"other.mod", kMain}});
  EXPECT_EQ(C().LoadProject(noMain), kLoadInvalidDirectory);
  EXPECT_EQ(C().LoadProject(VELKL::WorkspaceDir() + "missing"), kLoadInvalidDirectory);

  // A module that is a link out of the workspace is not loaded (write-back would follow it).
  const std::string linkedModule = WriteProject("linkmod", {{"main.mod", kMain}});
  std::ofstream(outside + "/victim.mod") << "MODULE v\r\nENDMODULE\r\n";
  fs::create_symlink(outside + "/victim.mod", linkedModule + "/victim.mod");
  EXPECT_EQ(C().LoadProject(linkedModule), kLoadModuleFailed);
}

TEST_F(Project, GrammarErrorsCarryTheirCodeAndLineAndLeaveTheFileAlone) {
  const std::vector<std::string> broken = {"MODULE second", "  global int y = 2", "PROC other()", "  WHILE (y)",
                                           "EndProc", "ENDMODULE"};
  const std::string dir = WriteProject("broken", {{"a.mod", {"MODULE first", "  global int x = 1", "ENDMODULE"}},
                                                  {"b.mod", broken},
                                                  {"main.mod", kMain}});
  const std::string before = varnos::test::FileBytes(dir + "/b.mod");
  ASSERT_EQ(C().LoadProject(dir), kLoadOk);
  EXPECT_TRUE(C().GrammarCheck() == false);
  EXPECT_EQ(C().m_errorCode, "43106");
  // WHILE is the fourth line of b.mod and has no ENDWHILE; the error names the line that opens the
  // block, not the EndProc after it.
  EXPECT_EQ(C().m_errorArg, "T_ROB1 broken/b.mod line 4: ");
  EXPECT_EQ(C().GlobalSymbolTab()->GetMemberPtr("x"), nullptr);  // the check changes no scope

  // Emptied so that the code checked below must come from the preparation and not from the grammar
  // check before it.
  C().m_errorCode.clear();
  EXPECT_FALSE(C().PreprocessingProject());
  EXPECT_EQ(C().m_errorCode, "43106");
  EXPECT_EQ(C().m_errorArg, "T_ROB1 broken/b.mod line 4: ");
  EXPECT_NE(C().GlobalSymbolTab()->GetMemberPtr("x"), nullptr);  // the first module was prepared
  EXPECT_FALSE(C().IsPreprocessed());
  EXPECT_EQ(varnos::test::FileBytes(dir + "/b.mod"), before);
}

TEST_F(Project, BadModuleDeclarationsFailThePreparation) {
  struct Case {
    const char* declaration;
    const char* code;
  };
  const Case cases[] = {
      {"  int x = \"text\"", "41060"},
      {"  int x = 1 +", "41000"},
      {"  const clock c", "43201"},
      {"  var tasks tk", "43201"},
      {"  local intnum i", "43201"},
      {"  double d[0]", "41062"},
      {"  double d[\"2\"]", "43108"},  // not a declaration line,
      {"  int a[2] = {1, 2, 3}", "41060"},
      {"  string sa[2] = {1, 2}", "48002"},
      {"  int n = undeclared", "41015"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    // The increment follows the use of i, so the expected argument below needs i - 1: the first
    // case writes decl0 and leaves i at 1.
    const std::string dir = WriteProject("decl" + std::to_string(i++),
                                         {{"main.mod", {"MODULE main", c.declaration, "PROC main()", "EndProc", "ENDMODULE"}}});
    ASSERT_EQ(C().LoadProject(dir), kLoadOk);
    EXPECT_FALSE(C().PreprocessingProject());
    EXPECT_EQ(C().m_errorCode, c.code);
    EXPECT_EQ(C().m_errorArg, "T_ROB1 decl" + std::to_string(i - 1) + "/main.mod line 2: ");
  }
}

TEST_F(Project, NamesDeclaredTwicePerScope) {
  const std::string twice = WriteProject(
      "twice", {{"a.mod", {"MODULE a", "  int g", "  local int lv", "ENDMODULE"}},
                {"b.mod", {"MODULE b", "  local int lv", "  int g", "ENDMODULE"}},
                {"main.mod", kMain}});
  ASSERT_EQ(C().LoadProject(twice), kLoadOk);
  EXPECT_FALSE(C().PreprocessingProject());
  EXPECT_EQ(C().m_errorCode, "43203");  // the global g; the local lv of both modules is fine
  EXPECT_EQ(C().m_errorArg, "T_ROB1 twice/b.mod line 3: ");
}
