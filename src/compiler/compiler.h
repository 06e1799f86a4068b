#pragma once

// The interpreter of the robot language for one program task. It loads a project of
// module files, checks and prepares it, and executes it one line at a time on request of
// program execution: the line goes through the task's scanner and parser, whose rule
// actions carry the statement out at once. A motion statement leaves a motion request
// (m_motionInfo) that program execution turns into a motion command.
//
// Threads: one Compiler is used by its task's program execution thread. Exceptions: the
// routine call stack has its own mutex; the process-wide PERS table is shared by all
// tasks under one mutex; the interrupt tables are shared with the task's interrupt
// queueing under InterruptTableMutex().

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <rtt/os/Mutex.hpp>
#include <kdl/jntarrayacc.hpp>

#include "command/rob_info.h"
#include "compiler/declarator.h"
#include "compiler/interrupt_source.h"
#include "compiler/module_record.h"
#include "compiler/routine_runtime.h"
#include "planning/cart_kine_constraint.h"

class AlarmManager;
class MechanicalUnit;
namespace RTT { class TaskContext; }
namespace util {
namespace helper {
class RobotModelHelper;
}  // namespace helper
}  // namespace util

// One conveyor executor as the conveyor statements and functions see it (its component
// runs the tracking; these calls take its own locks).
class ConveyorUnit {
 public:
  virtual ~ConveyorUnit() = default;
  virtual bool isRunning() = 0;
  // 0 the executor does not run; 1 no object ready yet; 2 an object is connected
  // already; 3 the first ready object has been connected now.
  virtual int WaitWobj() = 0;
  // False when no object was connected or the executor does not run.
  virtual bool DropWobj() = 0;
  // The connected object's identifier; empty when none is connected.
  virtual std::string GetConnectedObjIdentifer() = 0;
  // False (angle unchanged) when no object is connected.
  virtual bool GetConnectedObjAngle(double& angle) = 0;
};

namespace SnmL {
class CompileLexer;
class CompileParser;
}  // namespace SnmL

namespace VELKL {
class VKGrammarChecker;
}  // namespace VELKL

// Compile result codes (CompileLine, BackwardCompileLine).
enum CompileResult : int {
  kCompileDone = 0,       // executed; a motion request may be pending
  kCompileEnd = 1,        // the call stack is empty: the program has ended
  kCompileScanError = 2,  // level-2 error (illegal token)
  kCompileSyntaxError = 3,
  kCompileRunError = 4,
  kCompileRetry = 7,      // the line is given back, to be executed again later
  kCompileNoLine = 8,     // the routine has no further line
  kCompileWarning = 9,
};

// Error levels of ReportError.
enum ErrorLevel : int {
  kErrorNone = 0,
  kErrorProgramEnd = 1,
  kErrorScanner = 2,
  kErrorSyntax = 3,
  kErrorRun = 4,
  kErrorHandled = 7,
  kErrorWarning = 9,
};

// Project load results.
enum LoadProjectResult : int { kLoadOk = 0, kLoadInvalidDirectory = 1, kLoadModuleFailed = 4 };

// One entry of the process-wide PERS table: the shared variable (the first task's) and
// the number of tasks that declare it.
struct PersVariableRecord {
  boost::shared_ptr<SymbolRecord> variable;
  int taskCount = 0;
};

// A variable as the teach pendant names it (program execution's request).
struct VariableDeclareInfo {
  uint32_t reserved = 0;
  uint32_t scope = 0;         // 0 global, 1 task, 2 module, 3 routine
  char file[121] = {};
  char routine[41] = {};
  char name[80] = {};
};

// What the interpreter uses of services that live elsewhere; empty entries mean the
// service is not there. Process-wide, installed at start-up (and by tests).
class SocketManager;

struct LanguageServices {
  // Teach-pendant notification (id, argument, payload, length); default RobotServer.
  boost::function<bool(unsigned short, unsigned short, const char*, int)> sendCommand;
  // Task manager: multitasking switched on.
  boost::function<bool()> multiTaskingState;
  // Number of configured tasks; default TaskParaManager.
  boost::function<int()> numOfTask;
  // Time service [ns]; default the framework's.
  boost::function<int64_t()> nowNSecs;
  // Sleep after a print [ms]; default a real sleep.
  boost::function<void(int)> sleepMs;
  // The top-level controller's "is_track_enable": false when it cannot be read. Empty:
  // the attribute of the peer "RobotController" of the task's mechanical unit.
  boost::function<bool(bool& enabled)> trackEnabled;
  // The robot model helper whose user joint limits the home position must keep; null
  // until start-up sets it (the home position is then refused).
  util::helper::RobotModelHelper* robotModelHelper = nullptr;
  // The executor of a conveyor by its id; empty or a null result: no such executor.
  boost::function<boost::shared_ptr<ConveyorUnit>(int id)> conveyor;
  // The user socket registry the socket statements use; null: the process-wide one.
  SocketManager* sockets = nullptr;
};
LanguageServices& GetLanguageServices();
void SetLanguageServices(const LanguageServices& services);

class Compiler {
 public:
  Compiler(MechanicalUnit* unit, double period);
  virtual ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // --- run state and line execution ---------------------------------------------------
  void InitCompiler();
  void ResetCompileCache();
  void MotionAttributesInit();
  void SetMaxDyn(const KDL::JntArrayAcc& limits, const Planning::CartKineConstraint& cart);
  void SetTaskName(const std::string& name) { m_taskName = name; }
  const std::string& GetTaskName() const { return m_taskName; }
  int CompileLine(bool advance);
  bool ContainStopAdvRunWord(const std::string& line);
  void ReAssignParserInputStream(const std::string& line);
  bool GetRunFlag();
  void SetInputSiganlMatchedPattern(const boost::regex& pattern) { m_inputSignalPattern = pattern; }
  bool RoutineCaller(boost::shared_ptr<RoutineDefinitionInfo> def);
  boost::shared_ptr<RoutineRuntimeContent> GenerateRoutineRuntimeContent(boost::shared_ptr<RoutineDefinitionInfo> def);
  bool RoutinePopUp();
  // Parses the line held by the input stream once: 0 done, 1 syntax error, -1 retry.
  int ParseCurrentLine();

  // --- scopes and lookup --------------------------------------------------------------
  SymbolTable* GlobalSymbolTab();
  SymbolTable* TaskSymbolTab();
  SymbolTable* LocalSymbolTab();
  SymbolTable* RoutineSymbolTab();
  RuntimeEnv::RoutineMap* GlobalRoutineLocateTab();
  RuntimeEnv::RoutineMap* TaskRoutineLocateTab();
  RuntimeEnv::RoutineMap* LocalRoutineLocateTab();
  bool GlobalUsedIdentifierTag(const std::string& name);
  bool TaskUsedIdentifierTag(const std::string& name);
  bool LocalUsedIdentifierTag(const std::string& name);
  SymbolTable* FindModuleSymbolTab(const std::string& file);
  SymbolTable* FindRoutineSymbolTab(const std::string& file, const std::string& routine);
  SymbolTable* FindSymbolTable(int scope, const std::string& file, const std::string& routine);
  boost::shared_ptr<ModuleRecord> GetModuleRecord(const std::string& file) const;
  SymbolRecord* FindSymbol(SymbolTable* table, const std::string& name);
  SymbolRecord* ScopedOrderSearchSymbol(const std::string& name);
  int QuerySymbolScopeType(const std::string& name);
  SymbolRecord* SearchSymbol(const VariableDeclareInfo& info);
  boost::shared_ptr<RoutineDefinitionInfo> LocalRoutinDefInfo(const std::string& name);
  boost::shared_ptr<RoutineDefinitionInfo> LocalRoutinDefInfo(const std::string& file, const std::string& name);
  boost::shared_ptr<RoutineDefinitionInfo> TaskRoutineDefInfo(const std::string& name);
  boost::shared_ptr<RoutineDefinitionInfo> GlobalRoutineDefInfo(const std::string& name);
  boost::shared_ptr<RoutineDefinitionInfo> ScopedOrderSearchRoutine(const std::string& name);
  bool ExistTool(const std::string& name);
  bool ExistWobj(const std::string& name);
  std::string GetDefaultWobjName();
  bool IsConveyorTackingMode();
  bool SystemPathCollisionDetectionEnable();
  void SetPathCollisionDetectionEnableState(bool on);
  void SetPathCollisionDetectionLevel(int level);
  // The unit's force control component (a peer task), none for a plain unit.
  RTT::TaskContext* GetFCModule();
  MechanicalUnit* GetMechanicalUnit() const { return m_mechUnit; }

  // --- project loading and preprocessing ----------------------------------------------
  int LoadProject(const std::string& dir);
  bool IsProjectDirectoryVaild(const boost::filesystem::path& dir);
  bool TravelProjectModules(const boost::filesystem::path& dir);
  bool InitializeModuleRecord(const std::string& path);
  bool PreprocessingProject();
  bool PreprocessingModule(boost::shared_ptr<ModuleRecord> module);
  bool SyntaxCheckAndRoutineInfoCollect(boost::shared_ptr<ModuleRecord> module);
  void HandlerGrammarCheckError(const VELKL::VKGrammarChecker& checker);
  bool ProcessModuleVariablesDecl(boost::shared_ptr<ModuleRecord> module);
  bool PreCompileVariableDeclLine(const std::string& line);
  bool GrammarCheck();
  const std::map<std::string, boost::shared_ptr<ModuleRecord>>& Modules() const { return m_modules; }

  // --- errors and PERS variables --------------------------------------------------------
  void ReportError(int level, const std::string& code, const std::string& argument);
  void ClearError() { m_errorLevel = 0; }
  void GenerateErrorArgList(const std::string& path, unsigned line);
  void GenerateSyntaxErrorInfo(const std::string& path, const std::string& code, unsigned line);
  static std::string ParaTypeError(const std::string& name);
  static SymbolRecord* GetGlobalPersVariable(const std::string& name);
  static void UpdateGlobalPersVariable(SymbolRecord* variable);
  // Copies the shared value of a global PERS variable into the task's own variable
  // (under the PERS lock); nothing when the table has none of that name.
  static void RefreshFromGlobalPers(SymbolRecord& variable);
  // What a line wrote into a global PERS variable of this task, handed to the shared
  // table: `written` is the variable or a view of a part of it (an element, a member,
  // a member of an element). Only that part of the shared value is replaced, so that
  // parts other tasks wrote since this task last read the variable stay as they wrote
  // them. A record of the variable that views none of its storage (the value "g++"
  // yields) hands the whole variable. Nothing for a record of no global PERS variable.
  void HandPersToTable(const SymbolRecord& written);
  // The part of this task's global PERS variable that `part` views takes the shared
  // value (the whole variable for the variable itself); nothing for other records.
  void RefreshPersFromTable(SymbolRecord& part);
  // Entries of the process-wide table (tests and diagnostics): the task count, 0 when absent.
  static int GlobalPersTaskCount(const std::string& name);
  // Writes the PERS values back into their module files. A module that cannot be written
  // (a full disk) keeps its old values in the file, reported by alarm "43151" naming it.
  void FlushPERSVars();
  bool HavePERSVars() const;
  // Where the write-back reports (the process-wide intake when null).
  void SetAlarmIntake(AlarmManager* alarms) { m_alarms = alarms; }

  // --- interrupt tables -----------------------------------------------------------------
  bool InsertTrapTable(unsigned long number, const std::string& trap);
  bool InsertInterruptSourceTable(unsigned long number, const InterruptSource& source);
  bool IsInterruptValid(unsigned long number);
  void ResetInterrupt();
  // The lock shared with the task's interrupt queueing and the interrupt poller.
  boost::shared_ptr<RTT::os::Mutex> InterruptTableMutex() const { return m_interruptTableMutex; }

  // --- program pointer --------------------------------------------------------------------
  bool CurrentProgramPointerPosition(std::string& file, unsigned& line);
  bool IsProgramPointerPointedToMain();
  boost::shared_ptr<RoutineRuntimeContent> CurRoutineRunTimeContent() const;
  std::string CurCompilingFile();
  std::string CurCompilingRoutineName();
  int CurCompilingLine();
  unsigned GetCurRoutineFirstLineNum();
  bool CompileLineBack();
  int GetNextNonBlankLine(std::string& line);
  bool PPToLine(int line);
  int BackwardCompileLine();
  unsigned GetBackwardEndLine();
  bool GetLastNonBlankLine(std::string& line);
  static bool ContainScopeKeywords(const std::string& line);

  // --- parser hooks -----------------------------------------------------------------------
  SnmL::CompileLexer& Lexer() { return *m_lexer; }
  // A statement asks for the line to be executed again in a later cycle.
  void RequestRetry() { m_retryRequested = true; }
  // Program execution, once per cycle before the next line: counts a pending wait down by
  // the cycle's `turns` (more than one where the cycle came late, as the turns on time would
  // have; only those after m_waitCountedNs), and ends it once its count has run out (a wait
  // that ended with an error or a forced close leaves it to this).
  void CountDownWait(int turns = 1) {
    if (!m_waiting) return;
    if (m_waitCycles > 0) {
      m_waitCycles -= std::min(turns, m_waitCycles);
    } else {
      m_waiting = false;
    }
  }
  const std::string& CurrentLineText() const { return m_currentLine; }
  RoutineRunStack& RunStack() { return *m_routineStack; }
  RuntimeEnv& GlobalEnv() { return *m_globalEnv; }
  RuntimeEnv& TaskEnv() { return *m_taskEnv; }
  const boost::shared_ptr<ModuleRecord>& CurrentModule() const { return m_curModule; }
  // The block-tracking switch: module declarations have been prepared.
  bool IsPreprocessed() const { return m_preprocessed; }

  // --- members that statement actions and program execution read and write ----------------
  MechanicalUnit* m_mechUnit;
  bool m_stopAdvLine = false;
  std::string m_errorCode;
  std::string m_errorArg;
  int m_errorLevel = kErrorNone;
  RobInfo m_motionInfo;
  double m_cartLimits[4] = {0, 0, 0, 0};
  double m_jointMaxVel[12] = {};
  double m_jointMaxAcc[12] = {};
  double m_jointMaxJerk[12] = {};
  bool m_interruptEnabled = true;
  int m_resumeLine = -1;
  std::string m_resumeRoutine;
  bool m_stoppedForInterrupt = false;
  // Each trap routine's name is made once, where its interrupt is connected, and shared with
  // the queue of the interrupts that fired: queueing one allocates nothing.
  typedef boost::shared_ptr<const std::string> TrapName;
  boost::shared_ptr<std::map<unsigned long, TrapName>> m_trapTable;
  boost::shared_ptr<std::map<unsigned long, boost::shared_ptr<InterruptSource>>> m_interruptSourceTable;
  std::unique_ptr<Declarator> m_retryDeclarator;
  std::string m_syncIdent;
  std::string m_syncTasksVar;
  bool m_syncWaiting = false;
  bool m_syncDone = false;
  double m_syncWaitTime = 0.0;
  bool m_recompiling = false;
  bool m_inInterrupt = false;
  bool m_waiting = false;
  int m_waitCycles = -1;
  // Up to when the pending wait is counted already [ns of the run-time clock]: its begin, or
  // the end of an attempt that took its own cycles off it. Program execution counts off it
  // only the turns of its schedule after this, so that no turn is counted twice and none that
  // passed before the wait began.
  int64_t m_waitCountedNs = 0;
  // The line being parsed is an assignment, an expression line or a declaration (set
  // from its first token): only such a line can hold a waiting function's value back and
  // run again. Elsewhere (a condition, a statement argument) a waiting function ends the
  // line itself, so that nothing acts on a value that has not arrived.
  bool m_valueLine = false;
  int m_tokenIndex = 0;  // tokens of the line read so far
  double m_requestValue = 0.0;
  double m_period;
  int m_continuousRun = 1;
  bool m_motionTask = false;
  bool m_singleStep = false;
  bool m_confCheck = true;

 private:
  int ParseLineInStream();
  bool RegisterGlobalPersVariables();
  void ReleaseGlobalPersVariables();
  std::string LocationText(const std::string& path, unsigned line) const;
  // The task's global PERS variable that `part` is or views; null for any other record.
  SymbolRecord* GlobalPersOf(const SymbolRecord& part);

  std::unique_ptr<SnmL::CompileLexer> m_lexer;
  std::unique_ptr<SnmL::CompileParser> m_parser;
  std::map<std::string, boost::shared_ptr<ModuleRecord>> m_modules;
  std::unique_ptr<RuntimeEnv> m_globalEnv;
  std::unique_ptr<RuntimeEnv> m_taskEnv;
  boost::shared_ptr<ModuleRecord> m_curModule;
  std::unique_ptr<RoutineRunStack> m_routineStack;
  bool m_preprocessed = false;
  boost::regex m_inputSignalPattern;
  std::unique_ptr<std::istringstream> m_inputStream;
  std::string m_currentLine;
  std::string m_taskName;
  AlarmManager* m_alarms = nullptr;
  bool m_retryRequested = false;
  // The interrupt cycle takes it every period: it inherits priority.
  boost::shared_ptr<RTT::os::Mutex> m_interruptTableMutex;
  std::set<std::string> m_registeredPers;  // global PERS names this task holds a count of

  static std::map<std::string, boost::shared_ptr<PersVariableRecord>> m_global_pers_variable_map;
  static boost::mutex m_global_pers_mutex;
};
