// Module file records: reading (line ends, the whole file), line edits and the write-back
// into the file; routine line pointers and the call stack.

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "compiler/module_record.h"
#include "compiler/routine_runtime.h"
#include "support/language_fixture.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

namespace fs = boost::filesystem;

namespace {

// Fixture for tests that put exact bytes on disk and compare them with what a record reads, edits
// and writes back.
class ModuleFile : public varnos::test::TempRootTest {
 protected:
  // Returns the name so that a call can sit directly in a ModuleRecord constructor. The stream is
  // destroyed, and so flushed, before the caller gets the name. Binary mode keeps CR, LF and 0xff
  // bytes unchanged.
  static std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
    return name;
  }
  // Collects the stripped lines. Line numbers run from 1 up to and including TotalLineNum.
  static std::vector<std::string> Lines(const ModuleRecord& m) {
    std::vector<std::string> out;
    for (unsigned i = 1; i <= m.TotalLineNum(); ++i) out.push_back(m.GetCodeLine(i));
    return out;
  }
};

}  // namespace

TEST_F(ModuleFile, LineEndsAndTheWholeFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> raw;
    std::vector<std::string> stripped;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", {"A", "B"}, {"A", "B"}},
      {"A\r\n\r\n", {"A", ""}, {"A", ""}},
      {"", {""}, {""}},
      {"a\rb\nc", {"a", "b", "c"}, {"a", "b", "c"}},  // a lone CR ends a line in both copies
      {"x // c\r\n/* a\r\nb */ y\r\nz", {"x // c", "/* a", "b */ y", "z"}, {"x ", "", " y", "z"}},
      {std::string("a\xff\r\nb", 5), {std::string("a\xff", 2), "b"}, {std::string("a\xff", 2), "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ModuleRecord m(Write("m.mod", c.bytes));
    EXPECT_EQ(m.GetRawSource(), c.raw);
    EXPECT_EQ(Lines(m), c.stripped);
    // Numbers just outside the range, 0 and one past the last, give an empty line and no
    // exception.
    EXPECT_EQ(m.GetCodeLine(0), "");
    EXPECT_EQ(m.GetCodeLine(m.TotalLineNum() + 1), "");
  }
}

TEST_F(ModuleFile, RefusesWhatIsNoModuleFile) {
  Write("notes.txt", "x");
  Write("m.mod.bak", "x");
  fs::create_directory("dir.mod");
  // A wrong extension, an extra suffix, a directory with the right extension and a missing path
  // all end in the same exception text.
  for (const char* path : {"notes.txt", "m.mod.bak", "dir.mod", "missing.mod"}) {
    try {
      ModuleRecord m(path);
      // Reached only if the constructor accepted the path. ADD_FAILURE records this and lets the
      // loop go on to the remaining paths.
      ADD_FAILURE() << path;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(path) + " is invaild VELKL moudle file");
    }
  }
  // The extension is accepted in capitals too.
  EXPECT_NO_THROW(ModuleRecord(Write("UP.MOD", "x")));
}

TEST_F(ModuleFile, EditsAndWriteBack) {
  const std::string original = "MODULE m\r\n  PERS int n = 1 // count\r\n// only a comment\r\n  int k\r\nENDMODULE\r\n";
  ModuleRecord m(Write("m.mod", original));
  EXPECT_FALSE(m.ModifyOriginalCode(3, "x"));  // blank once stripped
  EXPECT_FALSE(m.ModifyOriginalCode(0, "x"));
  EXPECT_FALSE(m.ModifyOriginalCode(6, "x"));
  ASSERT_TRUE(m.ModifyOriginalCode(2, "  PERS int n = 5"));
  EXPECT_EQ(m.GetCodeLine(2), "  PERS int n = 5");
  // Without PERS declarations nothing is written.
  EXPECT_FALSE(m.FlushOriginalFile());
  EXPECT_EQ(varnos::test::FileBytes("m.mod"), original);
  m.m_hasPersDecl = true;
  ASSERT_TRUE(m.FlushOriginalFile());
  // Lines are joined with LF alone and nothing follows the last one, so the CR LF ends of the
  // original are gone.
  EXPECT_EQ(varnos::test::FileBytes("m.mod"), "MODULE m\n  PERS int n = 5\n// only a comment\n  int k\nENDMODULE");
  // A second flush writes the same text again.
  ASSERT_TRUE(m.FlushOriginalFile());
  EXPECT_EQ(varnos::test::FileBytes("m.mod"), "MODULE m\n  PERS int n = 5\n// only a comment\n  int k\nENDMODULE");
}

TEST_F(ModuleFile, FailedWriteBackIsReportedAndLeavesTheFile) {
  const std::string original = "MODULE m\r\n  PERS int n = 1\r\nENDMODULE";
  fs::create_directory("ro");
  ModuleRecord m(Write("ro/m.mod", original));
  // Without PERS declarations the flush returns false before writing, so both the edit and the
  // flag below are needed to reach the failing write.
  ASSERT_TRUE(m.ModifyOriginalCode(2, "  PERS int n = 2"));
  m.m_hasPersDecl = true;
  ::chmod("ro", 0555);  // no temporary file can be made beside the module
  // Permission bits do not stop root, so this branch needs another obstacle: a file cannot be
  // renamed onto a directory. The folder is made writable again first because its entry has to be
  // swapped.
  if (::geteuid() == 0) {
    // Root writes anyway: make the rename fail instead by replacing the folder's entry.
    ::chmod("ro", 0755);
    fs::remove("ro/m.mod");
    fs::create_directory("ro/m.mod");
  }
  varnos::test::LogCapture log;
  EXPECT_FALSE(m.FlushOriginalFile());
  EXPECT_GE(log.Count(google::GLOG_ERROR, "PERS write-back"), 1);
  ::chmod("ro", 0755);
  // Whichever way the write failed, no temporary file may be left beside the module.
  for (const auto& e : fs::directory_iterator("ro"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(ModuleFile, DeclarationRangeIsSetOnceUntilCleared) {
  ModuleRecord m(Write("m.mod", "MODULE m\r\nENDMODULE"));
  m.SetModuleVarDeclRange({1, 6});
  // Ignored, because a range is already set. The same call takes effect after ClearCache, which
  // also drops the PERS flag and the used identifiers.
  m.SetModuleVarDeclRange({1, 9});
  EXPECT_EQ(m.GetModuleVarDeclRange(), (ModuleRecord::LineRange{1, 6}));
  m.Env().InsertUsedIdentifier("x");
  m.m_hasPersDecl = true;
  m.ClearCache();
  EXPECT_FALSE(m.m_hasPersDecl);
  EXPECT_FALSE(m.Env().CheckIdentifierConflict("x"));
  m.SetModuleVarDeclRange({1, 9});
  EXPECT_EQ(m.GetModuleVarDeclRange(), (ModuleRecord::LineRange{1, 9}));
}

TEST_F(ModuleFile, RoutineLinePointer) {
  // 1 MODULE, 2 PROC a(), 3 x, 4 blank, 5 goto l, 6 y, 7 EndProc, 8 PROC e(), 9 EndProc
  auto m = boost::make_shared<ModuleRecord>(
      Write("m.mod", "MODULE m\nPROC a()\n x = 1\n\ngoto l\n  y = 2\nEndProc\nPROC e()\nEndProc\nENDMODULE"));
  // The definition is filled in by hand, so no grammar check is needed. beginLine is the PROC line
  // and endLine the EndProc line.
  auto def = boost::make_shared<RoutineDefinitionInfo>();
  def->beginLine = 2;
  def->endLine = 7;
  def->name = "a";
  def->modulePath = m->FilePath();
  RoutineRuntimeContent c(m, def);
  EXPECT_EQ(c.Current(), 3u);
  std::string line;
  ASSERT_TRUE(c.NextNonBlankLine(line));
  EXPECT_EQ(line, " x = 1");
  ASSERT_TRUE(c.NextNonBlankLine(line));
  EXPECT_EQ(line, "goto l");
  EXPECT_EQ(c.Current(), 6u);
  ASSERT_TRUE(c.DirectCompileLine(5));
  EXPECT_FALSE(c.LastNonBlankLine(line));  // stops on a line starting with goto
  EXPECT_EQ(c.Current(), 5u);
  ASSERT_TRUE(c.DirectCompileLine(4));
  ASSERT_TRUE(c.LastNonBlankLine(line));  // back over the blank line 4
  EXPECT_EQ(line, " x = 1");
  EXPECT_EQ(c.Current(), 3u);
  EXPECT_TRUE(c.DirectCompileLine(7));
  EXPECT_FALSE(c.DirectCompileLine(8));
  EXPECT_FALSE(c.DirectCompileLine(2));
  ASSERT_TRUE(c.NextNonBlankLine(line));
  EXPECT_EQ(line, "EndProc");
  EXPECT_FALSE(c.NextNonBlankLine(line));
  EXPECT_EQ(c.NextNonBlankLineNum(4), 5u);
  // A number past the routine comes back unchanged, while one before the body is raised to its
  // first line, 3.
  EXPECT_EQ(c.NextNonBlankLineNum(8), 8u);
  EXPECT_EQ(c.LastNonBlankLineNum(4), 3u);
  EXPECT_EQ(c.LastNonBlankLineNum(2), 3u);
  EXPECT_EQ(c.ClearCompileCache(), 3u);
  EXPECT_FALSE(c.CompileLineBack());
  EXPECT_TRUE(c.CompileLineStep());

  auto empty = boost::make_shared<RoutineDefinitionInfo>(*def);
  empty->name = "e";
  empty->beginLine = 8;
  empty->endLine = 9;
  RoutineRuntimeContent e(m, empty);
  // With an empty body, EndProc itself is the first line found.
  EXPECT_EQ(e.DirectFirstNonBlankLine(), 9u);
  ASSERT_TRUE(e.NextNonBlankLine(line));
  EXPECT_EQ(line, "EndProc");
}

TEST_F(ModuleFile, CallStackRefusesRecursion) {
  auto m = boost::make_shared<ModuleRecord>(Write("m.mod", "MODULE m\nENDMODULE"));
  auto other = boost::make_shared<ModuleRecord>(Write("o.mod", "MODULE o\nENDMODULE"));
  // Makes a new definition and content on each call, so the stack can recognise a repeated routine
  // only by module path and name, not by pointer.
  auto content = [](boost::shared_ptr<ModuleRecord> mod, const std::string& name) {
    auto d = boost::make_shared<RoutineDefinitionInfo>();
    d->name = name;
    d->modulePath = mod->FilePath();
    return boost::make_shared<RoutineRuntimeContent>(mod, d);
  };
  varnos::test::LogCapture log;
  RoutineRunStack s;
  EXPECT_FALSE(s.pop());
  EXPECT_FALSE(s.find(m->FilePath(), "a"));
  ASSERT_TRUE(s.push(content(m, "a")));
  ASSERT_TRUE(s.push(content(m, "b")));
  EXPECT_FALSE(s.push(content(m, "a")));  // A -> B -> A
  EXPECT_TRUE(s.push(content(other, "a")));  // the same name in another module
  EXPECT_TRUE(s.push(content(m, "A")));      // names differ in letter case
  EXPECT_FALSE(s.push(RoutineRunStack::ContentPtr()));
  // Only the refused recursion logs this message; the null push is refused without adding to the
  // count.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "invalid call chain"), 1);
  EXPECT_EQ(s.find(m->FilePath(), "b")->Routine()->name, "b");
  // The four accepted pushes: a, b, the a of the other module, and A.
  EXPECT_EQ(s.size(), 4u);
  s.clear();
  EXPECT_TRUE(s.empty());
}
