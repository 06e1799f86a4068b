#pragma once

// One loaded module file (".mod") of a project: its raw lines, kept so that PERS
// declarations can be rewritten into the file, and its comment-stripped lines, which the
// grammar checker checks and the interpreter executes by line number (from 1). Also the
// module's scope (variables, routines, used names), the range of its variable
// declarations and whether it declares PERS variables.
//
// Line ends CR LF, LF and a lone CR all end a line; both copies are split from the same
// normalised text, so raw line n and stripped line n always belong together. The file is
// read whole (every byte; no character decoding).
//
// No lock: used by the thread of the Compiler that loaded it.

#include <string>
#include <utility>
#include <vector>

#include "compiler/runtime_env.h"

class ModuleRecord {
 public:
  typedef std::pair<unsigned, unsigned> LineRange;

  // Loads the file. Throws std::logic_error "<path> is invaild VELKL moudle file" when the
  // path is not a regular file with the extension ".mod" (any case), "<path> init failed"
  // when it cannot be read whole (unreadable, or larger than a module can be).
  explicit ModuleRecord(const std::string& path);
  // A copy of the lines, flags, range and environment (the grammar check's scratch copy).
  ModuleRecord(const ModuleRecord& other) = default;
  ModuleRecord& operator=(const ModuleRecord&) = delete;
  virtual ~ModuleRecord();

  // Loads when not loaded yet; true only when this call loaded the file.
  bool Init();
  bool LoadFile();

  unsigned TotalLineNum() const;
  // Stripped line `lineNum`; empty when not loaded or out of range.
  std::string GetCodeLine(unsigned lineNum) const;
  const std::vector<std::string>& GetStrppiedSource() const { return m_strippedLines; }
  const std::vector<std::string>& GetRawSource() const { return m_rawLines; }
  // (module header line, first routine header or EndModule line).
  LineRange& GetModuleVarDeclRange() { return m_varDeclRange; }
  // Stores the range once; later calls are ignored until ClearCache.
  void SetModuleVarDeclRange(const LineRange& range);
  // Replaces line `lineNum` in memory (raw and stripped); refused for a line that is
  // blank once stripped. The file is not touched.
  bool ModifyOriginalCode(unsigned lineNum, const std::string& text);
  // Writes the raw lines back into the file, LF-joined without a final line end, when
  // the module declares PERS variables. The file is replaced atomically; false (file
  // unchanged, error logged) when it cannot be written.
  bool FlushOriginalFile();
  // Forgets what compiling produced: environment, declaration-range flag, PERS flag.
  void ClearCache();

  const std::string& FilePath() const { return m_filePath; }
  bool IsLoaded() const { return m_loaded; }
  RuntimeEnv& Env() { return m_env; }
  const RuntimeEnv& Env() const { return m_env; }

  bool m_hasPersDecl = false;  // set by the Compiler while it processes the declarations

 private:
  RuntimeEnv m_env;
  bool m_loaded = false;
  bool m_declRangeSet = false;
  std::string m_filePath;
  std::vector<std::string> m_rawLines;
  std::vector<std::string> m_strippedLines;
  LineRange m_varDeclRange{0, 0};
};

namespace module_file {
// Replaces a module file's content whole (the controller's file replacement: temporary
// file, flush, rename, owner and mode kept, links followed); false leaves the file as it
// was. The one place where modules are written.
bool ReplaceModuleFile(const std::string& path, const std::string& content);
}  // namespace module_file
