#pragma once

// A task's interpreter under a temporary root: projects written into the workspace in
// its layout (a directory with an empty ".VK" entry and ".mod" modules with CR LF
// lines), loaded, prepared and run line by line; single lines executed in a running
// routine; the variables and errors read back.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/symbol_table.h"
#include "support/fake_mechanical_unit.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

// The whole content of a file, bytes as they are; empty when it cannot be read.
std::string FileBytes(const std::string& path);

class LanguageTest : public TempRootTest {
 protected:
  LanguageTest();
  ~LanguageTest() override;

  // Writes a project into the workspace: modules by file name, lines joined by CR LF.
  // Returns the project directory.
  std::string WriteProject(const std::string& name, const std::map<std::string, std::vector<std::string>>& modules);
  // Loads and prepares the project and calls its routine `entry`; false with the
  // compiler's error code left for the test.
  bool Start(const std::string& dir, const std::string& entry = "main");
  // Executes lines until the program ends, an error is recorded or `maxLines` ran.
  // Returns the last compile result.
  int Run(int maxLines = 10000);
  // A scratch project whose main routine is running: single lines run in it.
  void StartScratch(const std::vector<std::string>& moduleDeclarations = {});
  // Executes one line in the running routine: the parse result (0, 1, -1); the error
  // record is cleared first.
  int Line(const std::string& text);
  // Executes one line and answers the code it ended with: its error code, "41000" for a
  // syntax error (as the interpreter records it), empty when it ran without error.
  std::string LineCode(const std::string& text) {
    const int result = Line(text);
    return result == 1 && m_compiler->m_errorLevel == 0 ? std::string("41000") : Error();
  }
  // The error code of the last line, empty without one.
  std::string Error() const { return m_compiler->m_errorLevel == 0 ? std::string() : m_compiler->m_errorCode; }

  // The variable of that name as the running program sees it; null when none.
  SymbolRecord* Var(const std::string& name);
  template <typename T>
  T Get(const std::string& name, int index = 0) {
    SymbolRecord* r = Var(name);
    if (!r || !r->GetValue()) {
      ADD_FAILURE() << "no variable " << name;
      return T();
    }
    return static_cast<T*>(r->GetValue())[index];
  }

  // After a program has run: writes its PERS values back into the module "main.mod" of
  // `dir` and expects the module as written, with the lines of `changed` (index -> text)
  // in place of the original ones; the rewritten project must prepare again.
  void ExpectWrittenBack(const std::string& dir, const std::vector<std::string>& module,
                         const std::map<int, std::string>& changed);
  // Reads the module file's lines (LF, CR LF or CR ends).
  std::vector<std::string> FileLines(const std::string& path) const;

  Compiler& C() { return *m_compiler; }
  // Replaces the interpreter by one built for `unit` (same task name and limits); a
  // project must be started again.
  void UseUnit(MechanicalUnit* unit);

  FakeMechanicalUnit m_unit;
  std::unique_ptr<Compiler> m_compiler;
  SymbolTable m_systemVariables;
};

}  // namespace test
}  // namespace varnos
