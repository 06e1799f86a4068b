// Compiler core: construction and reset, motion attributes, one line at a time, the
// stop-advance words, the run flag, routine call and return.

#include "compiler/compiler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/algorithm/string/trim.hpp>
#include <glog/logging.h>

#include "channel/robot/mechanical_unit.h"
#include "compiler/compile_lexer.h"
#include "database/logic/task_para_manager.h"
#include "database/logic/wobj_manager.h"
#include "network/robot_server.h"
#include "rtt/os/TimeService.hpp"

namespace {

// Only four entries are filled. multiTaskingState, trackEnabled and conveyor stay empty and both
// pointers stay null, so test these before use: calling an empty boost::function throws.
LanguageServices DefaultServices() {
  LanguageServices s;
  s.sendCommand = [](unsigned short id, unsigned short arg, const char* data, int len) {
    return RobotServer::GetInstance()->SendCommand(id, arg, data, len);
  };
  s.numOfTask = [] { return TaskParaManager::GetInstance()->GetNumOfTask(); };
  s.nowNSecs = [] { return static_cast<int64_t>(RTT::os::TimeService::Instance()->getNSecs()); };
  s.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  return s;
}

// Words of lines that must not run ahead of the robot's motion, found anywhere in the
// lower-cased line (also inside a longer word).
const std::vector<std::string>& StopAdvanceWords() {
  // Entries must be lower case, because they are searched for in the lower-cased line.
  static const std::vector<std::string> s_words = {
      "wait", "exit", "waitwobj", "print", "pause", "crobt", "idisable", "ienable", "cjointt", "socketcreate",
      "socketclose", "storepath", "restopath", "socketsendbyte", "socketsendint", "socketsendstring",
      "socketreadstring", "socketreadbit", "socketreadint", "socketreaddouble", "socketreadbyte", "chknet",
      "serialsendbyte", "serialsendint", "serialsendstring", "serialreadstring", "serialreadbit", "serialreadint",
      "serialreaddouble", "serialreadbyte", "setdo", "setgo", "accset", "motionsup", "clkreset", "clkstart",
      "clkstop", "clkread", "actunit", "deactunit", "dropwobj", "endproc", "return", "endtrap",
      "startdovraconnect", "fcact", "fcdeact", "fccondwaitwhile", "fcrefstart", "fcrefstop", "fcloadid", "setao",
      "startsyncsewing", "stopsyncsewing", "openrefao", "closerefao", "pulsedo", "box", "boxdef", "insidebox",
      "xylim", "xylimclr", "xylimdef"};
  return s_words;
}

// Every Compiler constructor comes through here, but the hook belongs to the whole process, so
// call_once installs it for the first one only.
void InstallPersRefresh() {
  static std::once_flag s_once;
  std::call_once(s_once, [] { SymbolTable::SetGlobalPersRefresh(&Compiler::RefreshFromGlobalPers); });
}

}  // namespace

LanguageServices& GetLanguageServices() {
  static LanguageServices s_services = DefaultServices();
  return s_services;
}

// Replaces the whole set: an entry the caller leaves empty loses its default. To change one
// service, copy the current set and edit the copy.
void SetLanguageServices(const LanguageServices& services) { GetLanguageServices() = services; }

// Members are built in declaration order, so the scanner and parser receive *this before the
// environments, the call stack and the input stream exist. Their constructors may keep the
// reference but must not call back through it.
Compiler::Compiler(MechanicalUnit* unit, double period)
    : m_mechUnit(unit),
      m_trapTable(new std::map<unsigned long, TrapName>()),
      m_interruptSourceTable(new std::map<unsigned long, boost::shared_ptr<InterruptSource>>()),
      m_period(period),
      m_lexer(new SnmL::CompileLexer(*this)),
      m_parser(new SnmL::CompileParser(*this)),
      m_globalEnv(new RuntimeEnv()),
      m_taskEnv(new RuntimeEnv()),
      m_routineStack(new RoutineRunStack()),
      m_inputStream(new std::istringstream(std::string())),
      m_interruptTableMutex(new RTT::os::Mutex()) {
  InstallPersRefresh();
}

Compiler::~Compiler() {
  // Routine contents hold expression trees that refer into the scopes: they go first.
  m_routineStack->clear();
  ReleaseGlobalPersVariables();
}

// Also drops the current module and the error level, which ResetCompileCache alone leaves as they
// are. The loaded modules stay in m_modules in both cases.
void Compiler::InitCompiler() {
  m_curModule.reset();
  m_errorLevel = kErrorNone;
  ResetCompileCache();
}

void Compiler::ResetCompileCache() {
  m_motionInfo.Init();
  // The stack is emptied before the environments, for the same reason as in the destructor:
  // routine contents refer into the scopes.
  m_routineStack->clear();
  ReleaseGlobalPersVariables();
  m_retryDeclarator.reset();
  m_globalEnv->Clear();
  m_taskEnv->Clear();
  m_preprocessed = false;
  m_recompiling = false;
  m_waiting = false;
  m_interruptEnabled = true;
  m_syncWaiting = false;
  m_syncDone = false;
  for (auto& m : m_modules) m.second->ClearCache();
  MotionAttributesInit();
}

void Compiler::MotionAttributesInit() {
  // Only the motion task may touch the unit's settings; any other task just gets its configuration
  // check switched back on.
  if (m_motionTask && m_mechUnit) {
    m_mechUnit->AccSet(100, 100);
    m_mechUnit->SetVKPCDEnableState(true);
    m_mechUnit->SetVKPCDLevel(100);
  }
  m_confCheck = true;
}

void Compiler::SetMaxDyn(const KDL::JntArrayAcc& limits, const Planning::CartKineConstraint& cart) {
  for (int i = 0; i < 4; ++i) m_cartLimits[i] = cart.values[static_cast<std::size_t>(i)];
  // The member arrays hold 12 joints, so further rows are ignored; with fewer rows the remaining
  // joints keep their earlier limits.
  const unsigned n = std::min<unsigned>(limits.q.rows(), 12u);
  for (unsigned i = 0; i < n; ++i) {
    m_jointMaxVel[i] = limits.qdot(i);
    m_jointMaxAcc[i] = limits.qdotdot(i);
    // Jerk has no input of its own and is taken as ten times the acceleration: 200 gives 2000.
    m_jointMaxJerk[i] = 10.0 * limits.qdotdot(i);
  }
}

void Compiler::ReAssignParserInputStream(const std::string& line) {
  m_currentLine = boost::algorithm::trim_copy_if(line, [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
  // This destroys the stream the scanner last read from, so the scanner must be restarted on the
  // new one before it reads again; ParseLineInStream does that first.
  m_inputStream.reset(new std::istringstream(m_currentLine));
}

int Compiler::ParseLineInStream() {
  m_lexer->yyrestart(m_inputStream.get());
  // Cleared before parsing because the rule actions set the retry flag while parse() runs; a
  // leftover flag would repeat a finished line.
  m_retryRequested = false;
  m_tokenIndex = 0;
  m_valueLine = false;
  const int r = m_parser->parse();
  // A retry request outranks the parser's own result, so a line that asked to run again is not
  // reported as a syntax error.
  if (m_retryRequested) return -1;
  return r == 0 ? 0 : 1;
}

int Compiler::ParseCurrentLine() { return ParseLineInStream(); }

int Compiler::CompileLine(bool advance) {
  m_errorLevel = kErrorNone;
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top) return kCompileEnd;
  std::string line;
  if (!top->NextNonBlankLine(line)) return kCompileNoLine;
  ReAssignParserInputStream(line);
  m_stopAdvLine = ContainStopAdvRunWord(m_currentLine);
  if (m_stopAdvLine && advance) {
    // The line was already consumed by NextNonBlankLine; stepping back lets the next call read it
    // again. Nothing has been executed yet.
    top->CompileLineBack();
    return kCompileRetry;
  }
  const int r = ParseLineInStream();
  if (r == 1) {
    ReportError(kErrorSyntax, "41000", "");
  } else if (r == -1) {
    // The top is fetched again, since the statement just parsed may have changed the call stack.
    boost::shared_ptr<RoutineRuntimeContent> now = m_routineStack->top();
    if (now) now->CompileLineBack();
    // kErrorHandled and kCompileRetry are both 7, so returning the error level below tells the
    // caller to retry. Keep the two enums aligned.
    m_errorLevel = kErrorHandled;
  }
  // Checked after parsing: a line that pops the last routine ends the program, whatever error
  // level it left.
  if (m_routineStack->empty()) return kCompileEnd;
  return m_errorLevel;
}

bool Compiler::ContainStopAdvRunWord(const std::string& line) {
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  lower.erase(0, lower.find_first_not_of(" \t\r\n\v\f"));
  // The pattern must match the entire line, in its original letter case. Search motions are exempt
  // from this test but still go through the word list.
  if (!m_inputSignalPattern.empty() && boost::regex_match(line, m_inputSignalPattern) &&
      lower.compare(0, 7, "searchl") != 0)
    return true;
  bool found = false;
  for (const std::string& w : StopAdvanceWords()) {
    // A plain substring test: an assignment to "setDoor" also counts, through "setdo".
    if (lower.find(w) != std::string::npos) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  if (lower.find("endwhile") != std::string::npos) return false;
  // In conveyor tracking a line containing "wait" may run ahead, even if it holds another word of
  // the list.
  if (lower.find("wait") != std::string::npos && IsConveyorTackingMode()) return false;
  return true;
}

bool Compiler::GetRunFlag() {
  // Until the modules are prepared no block tracking applies, so every statement counts as active;
  // afterwards an empty call stack means nothing runs.
  if (!m_preprocessed) return true;
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  if (!top) return false;
  return top->Blocks().GetCurRunFlag();
}

boost::shared_ptr<RoutineRuntimeContent> Compiler::GenerateRoutineRuntimeContent(
    boost::shared_ptr<RoutineDefinitionInfo> def) {
  if (!def) return boost::shared_ptr<RoutineRuntimeContent>();
  const auto it = m_modules.find(def->modulePath);
  if (it == m_modules.end()) return boost::shared_ptr<RoutineRuntimeContent>();
  // Each call gets a content of its own over the shared module and definition, so nested calls of
  // one routine do not share this object.
  return boost::shared_ptr<RoutineRuntimeContent>(new RoutineRuntimeContent(it->second, def));
}

bool Compiler::RoutineCaller(boost::shared_ptr<RoutineDefinitionInfo> def) {
  if (!def) return false;
  boost::shared_ptr<RoutineRuntimeContent> content = GenerateRoutineRuntimeContent(def);
  if (!content || !m_routineStack->push(content)) {
    LOG(ERROR) << "Call Routine failed";
    return false;
  }
  // Switched only after the push succeeded, so a failed call leaves the caller's module current.
  m_curModule = content->Module();
  return true;
}

bool Compiler::RoutinePopUp() {
  // Taken before the pop, because the routine's type is still needed to recognise the end of a
  // trap.
  boost::shared_ptr<RoutineRuntimeContent> popped = m_routineStack->top();
  if (!m_routineStack->pop()) return false;
  if (popped && popped->Routine() && popped->Routine()->type == kRoutineTrap) {
    m_inInterrupt = false;
    SymbolRecord* intno = m_globalEnv->GetMemberPtr("INTNO");
    // The type is checked before the cast, so only a genuine interrupt number is written as a
    // 32-bit integer.
    if (intno && intno->GetValue() && intno->GetType() == kTypeIntNum) *static_cast<int32_t*>(intno->GetValue()) = 0;
  }
  boost::shared_ptr<RoutineRuntimeContent> top = m_routineStack->top();
  // Lookups continue in the caller's module; once the last routine is gone there is no current
  // module.
  m_curModule = top ? top->Module() : boost::shared_ptr<ModuleRecord>();
  return true;
}
