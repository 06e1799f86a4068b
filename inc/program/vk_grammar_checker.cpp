/*
 * Walks the stripped lines of a module once, top to bottom, and tracks which blocks are open: two
 * flags for the routine and a stack of line numbers each for If and While. A line is matched
 * against the shared patterns in a fixed order, and the first error is recorded and ends the walk.
 * In collecting mode a routine's name is checked at its header but filed at its end, while a label
 * is filed at once. The declaration range reaches the module only when the whole check has passed.
 */
#include "program/vk_grammar_checker.h"

#include <cctype>
#include <cstring>

#include <boost/regex.hpp>
#include <glog/logging.h>

namespace VELKL {

namespace {

struct LinePatterns {
  boost::regex moduleHeader, moduleEnd, procHeader, procEnd, trapHeader, trapEnd, label, declaration, whileLine,
      whileEnd, ifLine, elseLine, ifEnd, breakOrContinue;
};

// Built once for the process, shared by every checker (read only).
const LinePatterns& Patterns() {
  static const LinePatterns p = [] {
    const auto icase = boost::regex::perl | boost::regex::icase;
    LinePatterns l;
    l.moduleHeader = boost::regex("^\\s*Module(\\s+([A-Za-z_][A-Za-z_0-9]*){1})\\s*$", icase);
    l.moduleEnd = boost::regex("^\\s*EndModule\\s*$", icase);
    l.procHeader = boost::regex("^\\s*((Global|Task|Local)\\s+)?PROC\\s+([A-Za-z_][A-Za-z_0-9]*){1}\\s*\\(.*\\)\\s*$", icase);
    l.procEnd = boost::regex("^\\s*EndProc\\s*$", icase);
    l.trapHeader = boost::regex("^\\s*((Global|Task)\\s+)?TRAP\\s+([A-Za-z_][A-Za-z_0-9]*){1}\\s*$", icase);
    l.trapEnd = boost::regex("^\\s*EndTrap\\s*$", icase);
    l.label = boost::regex("^\\s*([A-Za-z_][A-Za-z_0-9]*){1}\\s*\\:\\s*$", boost::regex::perl);
    // Needs a type word and a name, with optional scope, storage word, up to three dimensions and
    // initial value: `Pers num a[3][4] = x` matches, while `a = 5` has no type word and does not.
    l.declaration = boost::regex(
        "^\\s*((Global|Task|Local)\\s+)?((Var|Const|Pers)\\s+)?(\\w+)\\s+([A-Za-z_][A-Za-z_0-9]*){1}(\\[[0-9]*\\]){0,3}"
        "(\\s*\\=\\s*.*)?\\s*$",
        icase);
    l.whileLine = boost::regex("^\\s*While\\s*\\(.*\\)\\s*$", icase);
    l.whileEnd = boost::regex("^\\s*EndWhile\\s*$", icase);
    l.ifLine = boost::regex("^\\s*If\\s*\\(.*\\)\\s*$", icase);
    l.elseLine = boost::regex("^\\s*Else\\s*$", icase);
    l.ifEnd = boost::regex("^\\s*EndIf\\s*$", icase);
    l.breakOrContinue = boost::regex("^\\s*(Break|Continue)\\s*$", icase);
    return l;
  }();
  return p;
}

bool Matches(const std::string& line, const boost::regex& pattern) { return boost::regex_match(line, pattern); }

}  // namespace

// m_lines refers to the module's own text, which m_module keeps alive; m_lineCount is taken once
// here, so that text must not change while the checker is in use.
VKGrammarChecker::VKGrammarChecker(boost::shared_ptr<ModuleRecord> module, RuntimeEnv* globalEnv, RuntimeEnv* taskEnv)
    : m_module(module),
      m_lines(module->GetStrppiedSource()),
      m_lineCount(static_cast<unsigned>(m_lines.size())),
      m_collect(true),
      m_globalEnv(globalEnv),
      m_taskEnv(taskEnv),
      m_moduleEnv(&module->Env()) {}

// The environment pointers stay null in this mode, so a method that uses them must first return on
// !m_collect, or be reached only through one that does.
VKGrammarChecker::VKGrammarChecker(boost::shared_ptr<ModuleRecord> module)
    : m_module(module),
      m_lines(module->GetStrppiedSource()),
      m_lineCount(static_cast<unsigned>(m_lines.size())),
      m_collect(false) {}

VKGrammarChecker::~VKGrammarChecker() = default;

bool VKGrammarChecker::StartGrammerCheck() {
  // A second walk in collecting mode would find the names filed by the first one taken, so later
  // calls only report the recorded result.
  if (m_checked) return m_errorCode.empty();
  m_checked = true;
  return GrammerCheckImpl();
}

bool VKGrammarChecker::GetGrammerError(unsigned& line, std::string& code) const {
  if (!m_checked || m_errorCode.empty()) return false;
  line = m_errorLine;
  code = m_errorCode;
  return true;
}

std::string VKGrammarChecker::FilePath() const { return m_module->FilePath(); }

void VKGrammarChecker::ErrorState(const std::string& code, unsigned line) {
  m_errorCode = code;
  m_errorLine = line;
  LOG(ERROR) << "VK Grammer error[" << code << "] in Line [ " << line << "]";
}

void VKGrammarChecker::ErrorState(const std::string& code) { ErrorState(code, m_curLine + 1); }

bool VKGrammarChecker::IsBlank(unsigned index) const {
  for (char c : m_lines[index])
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Reports the most recently opened block still open, an If before a While when both remain; called
// where a routine or the module ends.
bool VKGrammarChecker::CheckProcessState() {
  if (m_ifLines.empty() && m_whileLines.empty()) return true;
  if (!m_ifLines.empty()) ErrorState("43105", m_ifLines.back());
  else ErrorState("43106", m_whileLines.back());
  return false;
}

bool VKGrammarChecker::DriectToFirstModuleDeclLine() {
  m_curLine = 0;
  while (m_curLine < m_lineCount && IsBlank(m_curLine)) ++m_curLine;
  if (m_curLine >= m_lineCount) {
    ErrorState("43107", m_lineCount);
    return false;
  }
  if (!Matches(m_lines[m_curLine], Patterns().moduleHeader)) {
    ErrorState("43108");
    return false;
  }
  ++m_curLine;
  return true;
}

bool VKGrammarChecker::ParseRoutineInfo(const std::string& line, NameAndScope& out) {
  if (!m_collect) return true;
  const std::vector<std::string> t = SplitTokens(line, "(),");
  if (t.empty()) return false;
  // With a scope word the name is the third token, as in `Local PROC foo()`; without one it is the
  // second and the routine is global.
  if (EqualsNoCase(t[0], kScopeGlobal) || EqualsNoCase(t[0], kScopeTask) || EqualsNoCase(t[0], kScopeLocal)) {
    if (t.size() < 3) return false;
    out.first = t[2];
    out.second = EqualsNoCase(t[0], kScopeGlobal) ? SCOPE_GLOBAL : EqualsNoCase(t[0], kScopeTask) ? SCOPE_TASK : SCOPE_LOCAL;
  } else {
    if (t.size() < 2) return false;
    out.first = t[1];
    out.second = SCOPE_GLOBAL;
  }
  // The name test reads m_routine, not `out`, so the caller has to pass m_routine as `out`.
  return IsCurRoutineNameVaild();
}

// A name must be free in the module whatever its scope, and also in the task or global environment
// when it is declared there; a Local one is tested in the module alone.
bool VKGrammarChecker::IsCurRoutineNameVaild() {
  const std::string& name = m_routine.first;
  bool taken = m_moduleEnv->CheckIdentifierConflict(name);
  if (m_routine.second == SCOPE_TASK) taken = taken || m_taskEnv->CheckIdentifierConflict(name);
  if (m_routine.second == SCOPE_GLOBAL) taken = taken || m_globalEnv->CheckIdentifierConflict(name);
  if (taken) {
    ErrorState("43114", m_routineFirstLine);
    return false;
  }
  return true;
}

bool VKGrammarChecker::ParseGotoInfo(const std::string& line, NameAndScope& out) {
  if (!m_collect) return true;
  const std::vector<std::string> t = SplitTokens(line, ":");
  if (t.empty()) return false;
  out.first = t[0];
  out.second = SCOPE_LOCAL;
  return IsCurGotoNameVaild();
}

bool VKGrammarChecker::IsCurGotoNameVaild() {
  if (m_moduleEnv->CheckIdentifierConflict(m_label.first)) {
    ErrorState("43114", m_labelLine);
    return false;
  }
  return true;
}

// Runs at the routine's end, once both line numbers are known. The name is entered in the module's
// set and then in that of its wider scope, and the table entry follows only when both accept it.
bool VKGrammarChecker::SaveCurRoutineInfo() {
  if (!m_collect) return true;
  boost::shared_ptr<RoutineDefinitionInfo> info(new RoutineDefinitionInfo());
  info->type = m_routineKind;
  info->beginLine = m_routineFirstLine;
  info->endLine = m_routineLastLine;
  info->name = m_routine.first;
  info->modulePath = m_module->FilePath();
  bool ok = m_moduleEnv->InsertUsedIdentifier(info->name);
  if (ok && m_routine.second == SCOPE_TASK) ok = m_taskEnv->InsertUsedIdentifier(info->name);
  if (ok && m_routine.second == SCOPE_GLOBAL) ok = m_globalEnv->InsertUsedIdentifier(info->name);
  if (!ok) {
    // The name was taken meanwhile, by a label inside the routine.
    ErrorState("43114", m_routineFirstLine);
    return false;
  }
  RuntimeEnv* env = m_routine.second == SCOPE_GLOBAL ? m_globalEnv : m_routine.second == SCOPE_TASK ? m_taskEnv : m_moduleEnv;
  env->Routines()[info->name] = info;
  return true;
}

// A label is filed in the module's routine table under its own name, with its line in `labels`, so
// labels and routines share one name space.
bool VKGrammarChecker::SaveCurGotoInfo() {
  if (!m_collect) return true;
  boost::shared_ptr<RoutineDefinitionInfo> info(new RoutineDefinitionInfo());
  info->name = m_label.first;
  info->modulePath = m_module->FilePath();
  info->labels[m_label.first] = m_labelLine;
  if (!m_moduleEnv->InsertUsedIdentifier(info->name)) {
    ErrorState("43114", m_labelLine);
    return false;
  }
  m_moduleEnv->Routines()[info->name] = info;
  return true;
}

void VKGrammarChecker::SaveModuleInfo() {
  if (m_collect) m_module->SetModuleVarDeclRange(m_declRange);
}

bool VKGrammarChecker::GrammerCheckImpl() {
  const LinePatterns& p = Patterns();
  if (!DriectToFirstModuleDeclLine()) return false;
  const unsigned header = m_curLine;  // the header's line number
  m_declRange.first = header;
  bool declOpen = true;
  bool procOpen = false, trapOpen = false;
  if (m_curLine >= m_lineCount) {
    ErrorState("43112", header);
    return false;
  }
  for (; m_curLine < m_lineCount; ++m_curLine) {
    if (IsBlank(m_curLine)) continue;
    const std::string& line = m_lines[m_curLine];
    const unsigned number = m_curLine + 1;
    if (Matches(line, p.moduleHeader)) {
      ErrorState("43109");
      return false;
    }
    if (Matches(line, p.moduleEnd)) {
      if (declOpen) m_declRange.second = number;
      ++m_curLine;
      if (procOpen || trapOpen) {
        ErrorState("43113", m_routineFirstLine);
        return false;
      }
      if (!CheckProcessState()) return false;
      for (; m_curLine < m_lineCount; ++m_curLine) {
        if (!IsBlank(m_curLine)) {
          ErrorState("43108");
          return false;
        }
      }
      SaveModuleInfo();
      return true;
    }
    const bool proc = Matches(line, p.procHeader);
    const bool trap = !proc && Matches(line, p.trapHeader);
    if (proc || trap) {
      if (procOpen || trapOpen) {
        ErrorState(proc ? "43110" : "43115");
        return false;
      }
      if (declOpen) {
        declOpen = false;
        m_declRange.second = number;
      }
      m_routineFirstLine = number;
      m_routineKind = proc ? 0 : 1;
      if (!ParseRoutineInfo(line, m_routine)) {
        // Parsing can fail without recording an error, when the line yields too few tokens; a code
        // is set here so that a failed check has one to report.
        if (m_errorCode.empty()) ErrorState("43114", m_routineFirstLine);
        return false;
      }
      procOpen = proc;
      trapOpen = trap;
      continue;
    }
    const bool procEnd = Matches(line, p.procEnd);
    const bool trapEnd = !procEnd && Matches(line, p.trapEnd);
    if (procEnd || trapEnd) {
      if (procEnd ? !procOpen : !trapOpen) {
        ErrorState(procEnd ? "43111" : "43116");
        return false;
      }
      if (!CheckProcessState()) return false;
      m_routineLastLine = number;
      if (!SaveCurRoutineInfo()) return false;
      procOpen = trapOpen = false;
      continue;
    }
    if (Matches(line, p.label)) {
      m_labelLine = number;
      if (!ParseGotoInfo(line, m_label) || !SaveCurGotoInfo()) {
        if (m_errorCode.empty()) ErrorState("43114", m_labelLine);
        return false;
      }
      continue;
    }
    // Tested after the headers, since `TRAP foo` also has the form of a type and a name. Once the
    // first routine has begun this branch is off, and a declaration between routines fails below.
    if (declOpen && Matches(line, p.declaration)) continue;
    if (!procOpen && !trapOpen) {
      ErrorState("43108");
      return false;
    }
    // Only block lines are examined inside a routine; a line that fits none of these patterns
    // passes unjudged.
    if (Matches(line, p.whileLine)) {
      m_whileLines.push_back(number);
    } else if (Matches(line, p.whileEnd)) {
      if (m_whileLines.empty()) {
        ErrorState("43101");
        return false;
      }
      m_whileLines.pop_back();
    } else if (Matches(line, p.ifLine)) {
      m_ifLines.push_back(number);
    } else if (Matches(line, p.elseLine)) {
      if (m_ifLines.empty()) {
        ErrorState("43102");
        return false;
      }
    } else if (Matches(line, p.ifEnd)) {
      if (m_ifLines.empty()) {
        ErrorState("43103");
        return false;
      }
      m_ifLines.pop_back();
    } else if (Matches(line, p.breakOrContinue)) {
      if (m_whileLines.empty()) {
        ErrorState("43104");
        return false;
      }
    }
  }
  ErrorState("43112", header);
  return false;
}

}  // namespace VELKL
