// Program-text preprocessing: comment stripping that keeps line numbers, module file
// listing, PERS declarations, and the workspace's project list.

#include <algorithm>
#include <fstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "program/project_list.h"
#include "support/log_capture.h"
#include "support/temp_root.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;
using varnos::test::TempRootTest;

// The text utilities in VELKL are run on literal program text and on a small directory tree, and
// their results are compared exactly. Stripping and PERS parsing are pure text checks driven by
// case tables, and an unterminated comment also has its warning counted in a captured log. The
// Workspace fixture gives the listing functions a temporary root, so that files have to be created
// under WorkspaceDir() before a listing is asked for.
TEST(StripComments, KeepsEveryLineAndStrings) {
  struct Case {
    const char* text;
    const char* stripped;
  };
  // Line numbers survive because a removed block comment leaves its line ends behind: the comment
  // over three lines in the second row goes in with four line ends and comes out with four.
  // Comment marks inside a string literal are plain text, and a // inside a block comment does not
  // hide the closing mark.
  const Case cases[] = {
      {"x = 1 // c\ny = 2", "x = 1 \ny = 2"},
      {"a\n/* one\ntwo\nthree */\nb", "a\n\n\n\nb"},
      {"s = \"a//b\" // c", "s = \"a//b\" "},
      {"s = \"/*\" + \"*/\"", "s = \"/*\" + \"*/\""},
      {"/* // inside */ x", " x"},
      {"a \\\nb", "a \nb"},  // a backslash before a line end goes, the line stays
      {"", ""},
      {"x\n", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VELKL::StripComments(c.text), c.stripped);
  }
  std::vector<std::string> lines;
  EXPECT_EQ(VELKL::StripComments("a\n/* x\ny */\nb", lines), 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "", "b"}));
  // The vector still holds four lines from the call above, so this also shows that a call replaces
  // the old content, and that empty text counts as no line, not as one empty line.
  EXPECT_EQ(VELKL::StripComments("", lines), 0);
  EXPECT_TRUE(lines.empty());
}

TEST(StripComments, UnterminatedCommentGivesTheTextBeforeItAndAWarning) {
  varnos::test::LogCapture log;
  const std::string out = VELKL::StripComments("a = 1\nb = 2 /* open\nc = 3");
  // The 12 characters are the whole first line with its line end (6) and the second up to the
  // comment mark (6). Only this prefix is compared, so line ends kept after it are allowed.
  EXPECT_EQ(out.compare(0, 12, "a = 1\nb = 2 "), 0) << out;
  EXPECT_EQ(out.find("c = 3"), std::string::npos);
  EXPECT_EQ(log.Count(google::GLOG_WARNING, "ErrorLine["), 1);
}

TEST(PersDeclaration, ScopeAndName) {
  struct Case {
    const char* stmt;
    bool pers;
    VELKL::ScopeType scope;
    const char* name;
  };
  const Case cases[] = {
      {"Global Pers int counter = 0", true, VELKL::SCOPE_GLOBAL, "counter"},
      {"Task PERS robtarget p1 = p:{{1,2,3},{1,0,0,0}}", true, VELKL::SCOPE_TASK, "p1"},
      {"Pers bool done", true, VELKL::SCOPE_GLOBAL, "done"},
      {"local pers int x", true, VELKL::SCOPE_LOCAL, "x"},
      {"  pers double d[3] = {1,2,3}", true, VELKL::SCOPE_GLOBAL, "d"},
      {"pers int n=0", true, VELKL::SCOPE_GLOBAL, "n"},  // not "n=0"
      {"Var int x = 1", false, VELKL::SCOPE_GLOBAL, ""},
      {"Global Pers int", false, VELKL::SCOPE_GLOBAL, ""},
      {"Var string s = \"Pers x\"", false, VELKL::SCOPE_GLOBAL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stmt);
    VELKL::PERSDefinitionInfo info;
    ASSERT_EQ(VELKL::ParsePERSDeclStmt(c.stmt, info), c.pers);
    // For a refused statement the scope and name in the row are only fillers; nothing is asserted
    // about what info holds then.
    if (!c.pers) continue;
    EXPECT_EQ(info.scope, c.scope);
    EXPECT_EQ(info.name, c.name);
  }
}

class Workspace : public TempRootTest {
 protected:
  static void Touch(const fs::path& p) { std::ofstream(p.string()).flush(); }
};

TEST_F(Workspace, ModuleFilesAndProjects) {
  const fs::path ws(VELKL::WorkspaceDir());
  fs::create_directories(ws / "a" / "sub");
  // The marker is a file in a, a directory in c and absent from b; the project list below accepts
  // both kinds and leaves b out.
  Touch(ws / "a" / ".VK");
  Touch(ws / "a" / "main.mod");
  Touch(ws / "a" / "Util.MOD");
  Touch(ws / "a" / "notes.txt");
  Touch(ws / "a" / "x.mod.bak");
  Touch(ws / "a" / "sub" / "deep.mod");
  fs::create_directories(ws / "b");
  fs::create_directories(ws / "c" / ".VK");

  std::vector<std::string> files;
  EXPECT_EQ(VELKL::GetProjectModuleFiles(ws / "a", files, false), 2);
  // Directory iteration has no fixed order, hence the sort; upper case sorts first, which puts
  // Util.MOD before main.mod.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{(ws / "a" / "Util.MOD").string(), (ws / "a" / "main.mod").string()}));
  EXPECT_EQ(VELKL::GetProjectModuleFiles(ws / "a", files, true), 3);
  EXPECT_EQ(VELKL::GetProjectModuleFiles(ws / "missing", files, false), 0);

  std::vector<std::string> projects;
  EXPECT_EQ(VELKL::GetProjectList(projects), 2);
  std::sort(projects.begin(), projects.end());
  EXPECT_EQ(projects, (std::vector<std::string>{"a", "c"}));

  EXPECT_EQ(VELKL::GetProjectAP("a"), (ws / "a").string());
  for (const char* name : {"b", "", ".", "..", "a/sub", "../a", "nope"}) EXPECT_EQ(VELKL::GetProjectAP(name), "") << name;

  EXPECT_TRUE(VELKL::IsSubDir("/x/y/z", "/x/y"));
  EXPECT_TRUE(VELKL::IsSubDir("/x/y", "/x/y"));
  // The parent has to match whole path components: /x/y is a string prefix of /x/yz but not its
  // parent.
  EXPECT_FALSE(VELKL::IsSubDir("/x/yz", "/x/y"));
}
