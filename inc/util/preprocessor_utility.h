#pragma once

// Program-text preprocessing of the module front end: the constants of the project
// layout, module file listing, comment stripping that keeps the line structure, and the
// recognition of PERS declarations. Stateless; any thread.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VELKL {

// Project layout and module words (exact texts).
extern const std::string kModuleExtension;   // ".mod"
extern const std::string kProjectFileName;   // ".VK": an entry of this name marks a project
extern const std::string kMainModuleName;    // "main.mod"
extern const std::string kMainRoutineName;   // "main"
extern const std::string kScopeGlobal;       // "Global"
extern const std::string kScopeTask;         // "Task"
extern const std::string kScopeLocal;        // "Local"
extern const std::string kRoutineProc;       // "Proc"
extern const std::string kRoutineTrap;       // "Trap"
extern const std::string kStoragePers;       // "Pers"
extern const std::string kPersSearchText;    // "Pers "
// The program workspace with its final slash, as written ("/home/tovik/nfs_space/workspace/");
// WorkspaceDir() is where it lies under the controller's root.
extern const std::string kWorkspaceDir;
std::string WorkspaceDir();

// Scope of a declared name: 0 Global (also without a scope word), 1 Task, 2 Local.
enum ScopeType : int { SCOPE_GLOBAL = 0, SCOPE_TASK = 1, SCOPE_LOCAL = 2 };

struct PERSDefinitionInfo {
  ScopeType scope = SCOPE_GLOBAL;
  std::string name;
};

// Full paths of the module files (regular files, extension ".mod" in any case) in `dir`,
// in enumeration order; with `recursive` also below it (never through a link to a
// directory). Returns their number; 0 for a missing directory or a file-system error.
int GetProjectModuleFiles(const boost::filesystem::path& dir, std::vector<std::string>& files, bool recursive);

// Whether `dir` equals `path` or one of its ancestors, compared lexically element by element.
bool IsSubDir(boost::filesystem::path path, const boost::filesystem::path& dir);

// True when the extension of `path` (from its last ".") is ".mod" in any letter case.
bool HasModuleExtension(const boost::filesystem::path& path);

// `text` without block and line comments; every line end stays, so each line keeps its
// number. A backslash directly before a line end is removed first. When the tokeniser
// fails, the text stripped up to that point is returned and a warning logged.
std::string StripComments(const std::string& text);
// The stripped text split at every LF; returns the number of lines (0 for an empty text).
int StripComments(const std::string& text, std::vector<std::string>& lines);

// True, with `info` filled, when `stmt` declares a PERS variable.
bool ParsePERSDeclStmt(const std::string& stmt, PERSDefinitionInfo& info);

// Case-insensitive equality of two ASCII words.
bool EqualsNoCase(const std::string& a, const std::string& b);

// The pieces of `text` between white space and the `separators`, each run of them one
// separator.
std::vector<std::string> SplitTokens(const std::string& text, const char* separators);

// `text` split at every LF: each LF ends one line, the last line needs none.
void SplitLines(const std::string& text, std::vector<std::string>& lines);

}  // namespace VELKL
