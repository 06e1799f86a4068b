#include "support/language_fixture.h"

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace varnos {
namespace test {

namespace {

void AddInt(SymbolTable& t, const std::string& name, int32_t v) {
  SymbolRecord* r = new SymbolRecord(name, kTypeInt, 0, nullptr, 0);
  *static_cast<int32_t*>(r->GetValue()) = v;
  t.AddMember(r);
}

}  // namespace

std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

LanguageTest::LanguageTest() {
  AddInt(m_systemVariables, "EULER_SEQUENCE", 0);
  AddInt(m_systemVariables, "SYS_COUNTER", 41);
  g_system_variable_table = &m_systemVariables;
  LanguageServices quiet;  // no pendant, no sleeping, a fixed clock
  quiet.nowNSecs = [] { return int64_t(0); };
  SetLanguageServices(quiet);
  UseUnit(&m_unit);
}

void LanguageTest::UseUnit(MechanicalUnit* unit) {
  m_compiler.reset();
  m_compiler.reset(new Compiler(unit, 0.002));
  m_compiler->SetTaskName("T_ROB1");
  const double limits[4] = {2000.0, 0.0, 0.0, 360.0};
  for (int i = 0; i < 4; ++i) m_compiler->m_cartLimits[i] = limits[i];
}

LanguageTest::~LanguageTest() {
  m_compiler.reset();
  g_system_variable_table = nullptr;
  SetLanguageServices(LanguageServices());
}

std::string LanguageTest::WriteProject(const std::string& name,
                                       const std::map<std::string, std::vector<std::string>>& modules) {
  const std::string dir = VELKL::WorkspaceDir() + name;
  fs::create_directories(dir);
  std::ofstream(dir + "/.VK").flush();
  for (const auto& m : modules) {
    std::ofstream f(dir + "/" + m.first, std::ios::binary);
    for (const std::string& line : m.second) f << line << "\r\n";
  }
  return dir;
}

bool LanguageTest::Start(const std::string& dir, const std::string& entry) {
  if (m_compiler->LoadProject(dir) != kLoadOk) return false;
  if (!m_compiler->PreprocessingProject()) return false;
  return m_compiler->RoutineCaller(m_compiler->GlobalRoutineDefInfo(entry));
}

int LanguageTest::Run(int maxLines) {
  int r = kCompileDone;
  for (int i = 0; i < maxLines; ++i) {
    r = m_compiler->CompileLine(false);
    if (r == kCompileDone) {
      m_compiler->m_motionInfo.m_pending = 0;  // program execution takes the request
      continue;
    }
    if (r == kCompileRetry) continue;
    break;
  }
  return r;
}

void LanguageTest::StartScratch(const std::vector<std::string>& moduleDeclarations) {
  std::vector<std::string> lines = {"MODULE main"};
  lines.insert(lines.end(), moduleDeclarations.begin(), moduleDeclarations.end());
  lines.insert(lines.end(), {"PROC main()", "EndProc", "ENDMODULE"});
  ASSERT_TRUE(Start(WriteProject("scratch", {{"main.mod", lines}}))) << m_compiler->m_errorCode;
}

int LanguageTest::Line(const std::string& text) {
  m_compiler->ClearError();
  m_compiler->ReAssignParserInputStream(text);
  return m_compiler->ParseCurrentLine();
}

SymbolRecord* LanguageTest::Var(const std::string& name) { return m_compiler->ScopedOrderSearchSymbol(name); }

void LanguageTest::ExpectWrittenBack(const std::string& dir, const std::vector<std::string>& module,
                                     const std::map<int, std::string>& changed) {
  m_compiler->FlushPERSVars();
  const std::vector<std::string> lines = FileLines(dir + "/main.mod");
  ASSERT_EQ(lines.size(), module.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto want = changed.find(static_cast<int>(i));
    EXPECT_EQ(lines[i], want == changed.end() ? module[i] : want->second) << "line " << i + 1;
  }
  // The rewritten module prepares again with the new values.
  m_compiler->InitCompiler();
  ASSERT_EQ(m_compiler->LoadProject(dir), kLoadOk);
  EXPECT_TRUE(m_compiler->PreprocessingProject()) << m_compiler->m_errorCode << " " << m_compiler->m_errorArg;
}

std::vector<std::string> LanguageTest::FileLines(const std::string& path) const {
  std::vector<std::string> lines;
  std::string cur;
  const std::string text = FileBytes(path);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += text[i];
    }
  }
  lines.push_back(cur);
  return lines;
}

}  // namespace test
}  // namespace varnos
