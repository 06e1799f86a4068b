// Project loading and preprocessing: the modules of a workspace project are loaded,
// checked line by line against the module grammar, their routines and labels collected,
// and their module-level declarations executed.

#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/weak_ptr.hpp>
#include <glog/logging.h>

#include "compiler/compiler.h"
#include "compiler/pers_write_back.h"
#include "program/vk_grammar_checker.h"
#include "util/preprocessor_utility.h"

namespace fs = boost::filesystem;

namespace {

bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// The path with links and dot segments resolved; empty when it cannot be resolved.
fs::path Resolved(const fs::path& p) {
  boost::system::error_code ec;
  const fs::path r = fs::canonical(p, ec);
  return ec ? fs::path() : r;
}

// True when `path` lies inside the workspace (not the workspace itself).
bool InsideWorkspace(const fs::path& path) {
  // Both sides are resolved before they are compared, so a workspace reached through a link still
  // matches. A path that does not exist resolves to empty and is refused.
  const fs::path workspace = Resolved(VELKL::WorkspaceDir());
  const fs::path resolved = Resolved(path);
  return !workspace.empty() && !resolved.empty() && resolved != workspace && VELKL::IsSubDir(resolved, workspace);
}

}  // namespace

int Compiler::LoadProject(const std::string& dir) {
  // Boost remembers the initial path, so a relative directory keeps its meaning even if the
  // working directory changes between two loads.
  const fs::path absolute = fs::absolute(fs::path(dir), fs::initial_path());
  // Cleared before the checks, so a failed load never leaves the previous project's modules in
  // place; modules added before a later one failed do remain.
  m_modules.clear();
  if (!IsProjectDirectoryVaild(absolute)) return kLoadInvalidDirectory;
  if (!TravelProjectModules(absolute)) return kLoadModuleFailed;
  return kLoadOk;
}

// Checks run from general to specific, each with its own log line. The error_code overloads turn a
// file system error into a plain false instead of an exception.
bool Compiler::IsProjectDirectoryVaild(const fs::path& dir) {
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    LOG(ERROR) << "Load Prog Project failed, given directory[" << dir.string() << "] invalid";
    return false;
  }
  // The directory as it resolves (links, "..") must lie inside the workspace.
  if (!InsideWorkspace(dir)) {
    LOG(ERROR) << "Prog project path is not start with[" << VELKL::WorkspaceDir() << "]";
    return false;
  }
  if (!fs::is_regular_file(dir / VELKL::kProjectFileName, ec)) {
    LOG(ERROR) << "Load Prog Project failed, not exist vaild .VK";
    return false;
  }
  if (!fs::is_regular_file(dir / VELKL::kMainModuleName, ec)) {
    LOG(ERROR) << "Load Prog Project failed, not exist main.mod file";
    return false;
  }
  return true;
}

bool Compiler::TravelProjectModules(const fs::path& dir) {
  std::vector<std::string> files;
  // A count of zero is a failure, not an empty project.
  if (VELKL::GetProjectModuleFiles(dir, files, false) == 0) {
    LOG(ERROR) << "Scan project module abort, get project content failed";
    return false;
  }
  for (const std::string& file : files) {
    // PERS write-back rewrites module files: a module that resolves outside the
    // workspace (a link) is refused.
    if (!InsideWorkspace(file) || !InitializeModuleRecord(file)) {
      LOG(ERROR) << "Init module file[" << file << "] failed";
      return false;
    }
  }
  return true;
}

// The path becomes the key that GetModuleRecord looks up later. A path already present makes
// emplace report false, which fails the whole load. Only std::logic_error from the constructor is
// turned into false; other exceptions pass to the caller.
bool Compiler::InitializeModuleRecord(const std::string& path) {
  boost::shared_ptr<ModuleRecord> record;
  try {
    record.reset(new ModuleRecord(path));
  } catch (const std::logic_error& e) {
    LOG(ERROR) << "Init Moudle failed, reason[" << e.what() << "]";
    return false;
  }
  return m_modules.emplace(path, record).second;
}

// Runs after LoadProject has filled m_modules. The first module that fails ends the run, with its
// error left in m_errorCode and m_errorArg.
bool Compiler::PreprocessingProject() {
  m_curModule.reset();
  m_errorLevel = kErrorNone;
  ResetCompileCache();
  for (auto& m : m_modules)
    if (!PreprocessingModule(m.second)) return false;
  // Has to follow the loop: it copies the global PERS variables with their values into the shared
  // table, and these exist only once the declarations of all modules have been executed.
  if (!RegisterGlobalPersVariables()) return false;
  m_preprocessed = true;
  return true;
}

bool Compiler::PreprocessingModule(boost::shared_ptr<ModuleRecord> module) {
  // The order matters: && keeps declarations from being executed in a module that did not pass the
  // grammar check.
  return SyntaxCheckAndRoutineInfoCollect(module) && ProcessModuleVariablesDecl(module);
}

bool Compiler::SyntaxCheckAndRoutineInfoCollect(boost::shared_ptr<ModuleRecord> module) {
  VELKL::VKGrammarChecker checker(module, m_globalEnv.get(), m_taskEnv.get());
  if (checker.StartGrammerCheck()) return true;
  HandlerGrammarCheckError(checker);
  return false;
}

void Compiler::HandlerGrammarCheckError(const VELKL::VKGrammarChecker& checker) {
  LOG(ERROR) << "File[" << checker.FilePath() << "] not pass VK grammar check";
  unsigned line = 0;
  std::string code;
  if (checker.GetGrammerError(line, code)) GenerateSyntaxErrorInfo(checker.FilePath(), code, line);
  else GenerateSyntaxErrorInfo(checker.FilePath(), "43100", 0);
}

// Executes the module-level declarations through the parser, then gives each PERS variable a
// handler that can rewrite its declaration line. m_curModule is set first because local names are
// resolved through it.
bool Compiler::ProcessModuleVariablesDecl(boost::shared_ptr<ModuleRecord> module) {
  m_curModule = module;
  const ModuleRecord::LineRange range = module->GetModuleVarDeclRange();
  const boost::weak_ptr<ModuleRecord> weakModule(module);
  for (unsigned i = range.first + 1; i < range.second; ++i) {
    const std::string line = module->GetCodeLine(i);
    if (Blank(line)) continue;
    if (!PreCompileVariableDeclLine(line)) {
      GenerateErrorArgList(module->FilePath(), i);
      return false;
    }
    VELKL::PERSDefinitionInfo definition;
    if (!VELKL::ParsePERSDeclStmt(line, definition)) continue;
    // HavePERSVars and FlushPERSVars test this flag; a module without it is never written back.
    module->m_hasPersDecl = true;
    SymbolTable* table = definition.scope == VELKL::SCOPE_GLOBAL ? GlobalSymbolTab()
                         : definition.scope == VELKL::SCOPE_TASK ? TaskSymbolTab()
                         : definition.scope == VELKL::SCOPE_LOCAL ? &module->Env()
                                                                 : nullptr;
    // A scope outside the three gives a null table, and then the line is logged and skipped
    // without failing the module.
    SymbolRecord* variable = table ? table->GetMemberPtr(definition.name) : nullptr;
    if (!variable || variable->m_storageType != kStoragePers) {
      LOG(ERROR) << "Not found pers var[" << definition.name << "]";
      continue;
    }
    // The handler starts from the declaration as prepared, so write-backs never pile up.
    // It holds the module weakly: the module owns the variable that owns the handler.
    variable->SetPERSVarFlushHandler([weakModule, i, line](const std::string& value) {
      // An empty value leaves the declaration as it stands. Otherwise only the module's text
      // changes here; FlushPERSVars goes through the variables first and writes each file
      // afterwards, so several changed values share one write.
      if (value.empty()) return;
      boost::shared_ptr<ModuleRecord> m = weakModule.lock();
      if (m) m->ModifyOriginalCode(i, pers_write_back::ReplaceDeclarationValue(line, value));
    });
  }
  return true;
}

// A line can fail in two ways: the parser rejects it (result 1), or it parses but its action
// reports an error. The level is not cleared here, so it must be kErrorNone on entry;
// PreprocessingProject sees to that and stops at the first failure.
bool Compiler::PreCompileVariableDeclLine(const std::string& line) {
  ReAssignParserInputStream(line);
  const int r = ParseLineInStream();
  if (r == 1) {
    LOG(ERROR) << "Semantic Parsing failed[" << line << "]";
    ReportError(kErrorRun, "41000", "");
    return false;
  }
  if (m_errorLevel != kErrorNone) {
    LOG(ERROR) << "Pre compiler variable decl line failed:" << line;
    return false;
  }
  return true;
}

// Repeats the grammar check without touching the loaded project: each module is copied, and global
// and task names go into temporary environments that span the whole loop. The copy's own
// environment is emptied, because names collected earlier would otherwise meet their own
// declarations again.
bool Compiler::GrammarCheck() {
  RuntimeEnv global, task;
  for (auto& m : m_modules) {
    boost::shared_ptr<ModuleRecord> copy(new ModuleRecord(*m.second));
    copy->Env().Clear();
    VELKL::VKGrammarChecker checker(copy, &global, &task);
    if (!checker.StartGrammerCheck()) {
      HandlerGrammarCheckError(checker);
      return false;
    }
  }
  return true;
}
