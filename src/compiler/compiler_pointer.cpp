// Program pointer: where the task stands, moving the pointer to a line of the current
// routine by re-executing the routine up to it, and executing backward line by line.

#include <algorithm>
#include <cctype>

#include <boost/regex.hpp>
#include <glog/logging.h>

#include "compiler/compiler.h"
#include "util/preprocessor_utility.h"

namespace {

// An empty string counts as blank too, since the search then finds nothing; PPToLine refuses such
// lines as a target.
bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

}  // namespace

// Tells whether a line is a barrier for backward execution: a bare call, a goto, or a line that
// opens, closes or leaves a block or routine. BackwardCompileLine and GetLastNonBlankLine stop at
// such a line, and GetBackwardEndLine looks for the nearest one, so all three depend on this word
// list.
bool Compiler::ContainScopeKeywords(const std::string& line) {
  static const boost::regex s_call("^([A-Za-z_][A-Za-z_0-9]*){1}\\s*\\(\\)\\s*$");
  static const boost::regex s_goto("^\\s*[Gg][Oo][Tt][Oo]\\s+\\w+");
  if (boost::regex_match(line, s_call) || boost::regex_match(line, s_goto)) return true;
  std::string t(line);
  // For a blank line the search gives npos, erase(0, npos) empties the string, and the trailing
  // trim then erases from 0.
  t.erase(0, t.find_first_not_of(" \t\r\n\v\f"));
  const std::size_t end = t.find_last_not_of(" \t\r\n\v\f");
  t.erase(end == std::string::npos ? 0 : end + 1);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII text can give.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kWords[] = {"module", "func", "if", "else", "while", "for", "endwhile", "endif",
                                       "endproc", "endfunc", "return", "exit"};
  // Only the start of the line is compared, so "else" also covers a line starting with "elseif".
  for (const char* w : kWords)
    if (t.compare(0, std::strlen(w), w) == 0) return true;
  // Searched anywhere in the line, so a scope word in front of "proc " does not hide the header.
  return t.find("proc ") != std::string::npos;
}

boost::shared_ptr<RoutineRuntimeContent> Compiler::CurRoutineRunTimeContent() const { return m_routineStack->top(); }

bool Compiler::CurrentProgramPointerPosition(std::string& file, unsigned& line) {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top) {
    file.clear();
    line = 0;
    return false;
  }
  top->GetProgramPointerInfo(file, line);
  return true;
}

// First() is the line before the first body line: with First() at 10, this holds only while
// Current() is 11.
bool Compiler::IsProgramPointerPointedToMain() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top && top->Routine()->name == VELKL::kMainRoutineName && top->Current() == top->First() + 1;
}

std::string Compiler::CurCompilingFile() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top && top->Module() ? top->Module()->FilePath() : std::string();
}

std::string Compiler::CurCompilingRoutineName() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top ? top->Routine()->name : std::string();
}

int Compiler::CurCompilingLine() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top ? static_cast<int>(top->Current()) : 0;
}

unsigned Compiler::GetCurRoutineFirstLineNum() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top ? top->First() + 1 : 0;
}

bool Compiler::CompileLineBack() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  return top && top->CompileLineBack();
}

// Returns 0 with a line, 1 when no routine is on the stack, 2 when the routine has no further
// line.
int Compiler::GetNextNonBlankLine(std::string& line) {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top) return 1;
  return top->NextNonBlankLine(line) ? 0 : 2;
}

bool Compiler::PPToLine(int n) {
  boost::shared_ptr<RoutineRuntimeContent> routine = m_routineStack->top();
  if (!routine) {
    LOG(ERROR) << "PP to line[" << n << "] failed, routineRE is not exist";
    return false;
  }
  if (!(static_cast<int>(routine->First()) < n && n < static_cast<int>(routine->Last()))) {
    LOG(ERROR) << "PP to line[" << n << "] failed, line num out of range";
    return false;
  }
  if (Blank(routine->Line(static_cast<unsigned>(n)))) {
    LOG(ERROR) << "PP to line[" << n << "] failed, empty line ";
    return false;
  }
  routine->ClearCompileCache();
  unsigned retriedLine = 0;
  // The test watches the routine the move began in, while each pass reads from the top of the
  // stack, so the lines of a called routine run here without being compared with n.
  while (routine->Current() < static_cast<unsigned>(n)) {
    boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
    if (!top) break;  // the routine returned
    // ReportError keeps the first error until the level is cleared, so an error of an earlier line
    // would hide a later one.
    m_errorLevel = kErrorNone;
    std::string line;
    if (!top->NextNonBlankLine(line)) {
      if (top == routine) break;
      continue;
    }
    // Reading has already advanced the pointer, so the line just read is one less than Current().
    const unsigned read = top->Current() - 1;
    ReAssignParserInputStream(line);
    m_stopAdvLine = ContainStopAdvRunWord(m_currentLine);
    const int r = ParseLineInStream();
    if (r == 1) {
      ReportError(kErrorSyntax, "41000", "");
    } else if (r == -1) {
      // Given back once; a line that asks again is passed, so the move always ends.
      if (read != retriedLine) {
        top->CompileLineBack();
        retriedLine = read;
      }
      m_errorLevel = kErrorHandled;
    }
  }
  if (routine->Current() != static_cast<unsigned>(n)) routine->CompileLineBack();
  return true;
}

// Gives the lowest line backward execution can reach: the non-blank line after the nearest barrier
// at or above the pointer, or the first body line when there is none. Returns 0 with an empty
// stack.
unsigned Compiler::GetBackwardEndLine() {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top) {
    LOG(ERROR) << "Get Backward end line failed, empty Routine RE";
    return 0;
  }
  for (unsigned k = top->Current(); k >= 1; --k)
    if (ContainScopeKeywords(top->Line(k))) return top->NextNonBlankLineNum(k + 1);
  return top->First() + 1;
}

int Compiler::BackwardCompileLine() {
  m_errorLevel = kErrorNone;
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  std::string line;
  if (!top || !top->LastNonBlankLine(line)) return kCompileEnd;
  if (ContainScopeKeywords(line)) {
    // The pointer goes forward again, so it stays behind the barrier and a repeated call stops at
    // the same place.
    top->CompileLineStep();
    return kCompileEnd;
  }
  ReAssignParserInputStream(line);
  // If a statement action has already reported an error, that one is kept and this call changes
  // nothing.
  if (ParseLineInStream() == 1) ReportError(kErrorSyntax, "41000", "");
  return m_errorLevel;
}

// The result is inverted: true means there is nothing to execute backward, false means `line`
// holds a usable line. At a barrier, `line` still receives the barrier's text.
bool Compiler::GetLastNonBlankLine(std::string& line) {
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top || !top->LastNonBlankLine(line)) return true;
  if (ContainScopeKeywords(line)) {
    top->CompileLineStep();
    return true;
  }
  return false;
}
