#pragma once

// The module line grammar checker: checks the block structure of one module before any
// of its lines runs. Each non-blank comment-stripped line is classified by a fixed set of
// line patterns (module header and end, routine headers and ends, goto labels, module
// declarations, While and If lines); the check stops at the first error with one code and
// one line number. In collecting mode it also files every routine and label in the
// routine table of its scope and sets the module's declaration range.
//
// One thread for the checker's whole life; it writes the environments without locking.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "compiler/module_record.h"
#include "util/preprocessor_utility.h"

namespace VELKL {

class VKGrammarChecker {
 public:
  // Collecting mode.
  VKGrammarChecker(boost::shared_ptr<ModuleRecord> module, RuntimeEnv* globalEnv, RuntimeEnv* taskEnv);
  // Checking only: nothing is collected, names are not checked.
  explicit VKGrammarChecker(boost::shared_ptr<ModuleRecord> module);
  virtual ~VKGrammarChecker();

  // Runs the check on the first call; later calls answer whether no error is recorded.
  bool StartGrammerCheck();
  // The recorded error; false (outputs untouched) before a check or without an error.
  bool GetGrammerError(unsigned& line, std::string& code) const;
  std::string FilePath() const;

 private:
  typedef std::pair<std::string, ScopeType> NameAndScope;

  void ErrorState(const std::string& code, unsigned line);
  void ErrorState(const std::string& code);
  bool CheckProcessState();
  bool DriectToFirstModuleDeclLine();
  bool ParseRoutineInfo(const std::string& line, NameAndScope& out);
  bool ParseGotoInfo(const std::string& line, NameAndScope& out);
  bool IsCurRoutineNameVaild();
  bool IsCurGotoNameVaild();
  bool SaveCurRoutineInfo();
  bool SaveCurGotoInfo();
  void SaveModuleInfo();
  bool GrammerCheckImpl();
  bool IsBlank(unsigned index) const;

  boost::shared_ptr<ModuleRecord> m_module;
  const std::vector<std::string>& m_lines;
  unsigned m_lineCount;
  unsigned m_curLine = 0;  // 0-based
  std::deque<unsigned> m_ifLines;
  std::deque<unsigned> m_whileLines;
  bool m_collect;
  bool m_checked = false;
  RuntimeEnv* m_globalEnv = nullptr;
  RuntimeEnv* m_taskEnv = nullptr;
  RuntimeEnv* m_moduleEnv = nullptr;
  unsigned m_errorLine = 0;
  std::string m_errorCode;
  unsigned m_routineFirstLine = 0;
  unsigned m_routineLastLine = 0;
  NameAndScope m_routine;
  NameAndScope m_label;
  int m_routineKind = 0;
  std::pair<unsigned, unsigned> m_declRange{0, 0};
  unsigned m_labelLine = 0;
};

}  // namespace VELKL
