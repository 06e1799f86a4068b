/*
 * A reader writes a throwaway project to disk, loads it into a compiler, enters its main routine
 * and then has the compiler execute one assignment per literal. The typed methods pass through
 * Assign, which returns the variable's storage for the caller to copy from. Setup has to succeed
 * first: its failure stays in m_error under the "scratch " prefix, and later reads then fail
 * without touching the compiler.
 */
#include "support/literal_reader.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>

#include <boost/filesystem.hpp>

#include "compiler/compiler.h"
#include "support/fake_mechanical_unit.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace varnos {
namespace test {

LiteralReader::LiteralReader() : m_unit(new FakeMechanicalUnit()), m_compiler(new Compiler(m_unit.get(), 0.002)) {
  static std::atomic<int> s_count(0);
  // The process id separates test programs running at the same time, and the atomic counter
  // separates readers within one process, so no two share a directory.
  const fs::path dir = fs::path(VELKL::WorkspaceDir()) /
                       ("literal_reader_" + std::to_string(::getpid()) + "_" + std::to_string(s_count++));
  fs::create_directories(dir);
  std::ofstream(dir / ".VK").flush();
  {
    std::ofstream m((dir / "main.mod").string());
    m << "MODULE main\r\n  double number\r\n  string text\r\n  robtarget target\r\nPROC main()\r\nEndProc\r\n"
         "ENDMODULE\r\n";
  }
  // The && chain keeps the order: the routine can be entered once the project has been loaded and
  // preprocessed, and a failing step skips the rest.
  const bool ready = m_compiler->LoadProject(dir.string()) == kLoadOk && m_compiler->PreprocessingProject() &&
                     m_compiler->RoutineCaller(m_compiler->GlobalRoutineDefInfo("main"));
  if (!ready) m_error = "scratch project: " + m_compiler->m_errorCode;
  boost::system::error_code ignored;
  fs::remove_all(dir, ignored);  // the module stays loaded
}

LiteralReader::~LiteralReader() = default;

const void* LiteralReader::Assign(const std::string& variable, const std::string& text) {
  // A setup failure is permanent, while the error of a bad literal is not: the next good
  // assignment clears it, so one reader can go on after a syntax error.
  if (!m_error.empty() && m_error.compare(0, 8, "scratch ") == 0) return nullptr;
  m_compiler->ClearError();
  m_compiler->ReAssignParserInputStream(variable + " = " + text);
  const int r = m_compiler->ParseCurrentLine();
  if (r != 0 || m_compiler->m_errorLevel != 0) {
    m_error = r == 1 ? "syntax error" : m_compiler->m_errorCode;
    return nullptr;
  }
  m_error.clear();
  SymbolRecord* v = m_compiler->ScopedOrderSearchSymbol(variable);
  return v ? v->GetValue() : nullptr;
}

bool LiteralReader::Number(const std::string& text, double& out) {
  const void* v = Assign("number", text);
  if (!v) return false;
  // The cast relies on the type declared for this variable in the scratch module, so the two must
  // change together.
  out = *static_cast<const double*>(v);
  return true;
}

bool LiteralReader::Text(const std::string& text, std::string& out) {
  const void* v = Assign("text", text);
  if (!v) return false;
  out = *static_cast<const std::string*>(v);
  return true;
}

bool LiteralReader::RobTarget(const std::string& text, Rob_Pos_Struct& out) {
  const void* v = Assign("target", text);
  if (!v) return false;
  out = *static_cast<const Rob_Pos_Struct*>(v);
  return true;
}

std::string DeclarationValue(const std::string& line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::string();
  // For "n = 5 " the "=" is at 2, b moves from 3 to 4 and e from 6 to 5, which gives "5". If only
  // blanks follow, b meets e and the result is empty.
  std::size_t b = eq + 1, e = line.size();
  while (b < e && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1]))) --e;
  return line.substr(b, e - b);
}

bool ReadNumberLiteral(const std::string& text, double& out) { return LiteralReader().Number(text, out); }
bool ReadStringLiteral(const std::string& text, std::string& out) { return LiteralReader().Text(text, out); }
bool ReadRobTargetLiteral(const std::string& text, Rob_Pos_Struct& out) { return LiteralReader().RobTarget(text, out); }

}  // namespace test
}  // namespace varnos
