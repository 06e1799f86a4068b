#include "util/preprocessor_utility.h"

// Boost.Wave's string storage frees a static empty string in a branch GCC cannot prove
// unreachable; the warning is about the library, not this unit.
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <boost/wave/cpplexer/cpp_lex_iterator.hpp>
#include <boost/wave/cpplexer/cpp_lex_token.hpp>
#include <boost/wave/cpplexer/cpplexer_exceptions.hpp>
#include <boost/wave/cpplexer/re2clex/cpp_re2c_lexer.hpp>
#include <boost/wave/language_support.hpp>
#include <boost/wave/token_ids.hpp>
#include <glog/logging.h>

#include "util/path/fixed_path.h"

namespace fs = boost::filesystem;

namespace VELKL {

const std::string kModuleExtension = ".mod";
const std::string kProjectFileName = ".VK";
const std::string kMainModuleName = "main" + kModuleExtension;
const std::string kMainRoutineName = "main";
const std::string kScopeGlobal = "Global";
const std::string kScopeTask = "Task";
const std::string kScopeLocal = "Local";
const std::string kRoutineProc = "Proc";
const std::string kRoutineTrap = "Trap";
const std::string kStoragePers = "Pers";
const std::string kPersSearchText = kStoragePers + " ";
const std::string kWorkspaceDir = util::path::kWorkspace;

std::string WorkspaceDir() { return util::path::FixedPath(kWorkspaceDir); }

namespace {

// The process's working directory at start (relative module directories hang on it).
const fs::path& InitialPath() {
  static const fs::path initial = fs::initial_path();
  return initial;
}

}  // namespace

std::vector<std::string> SplitTokens(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    const bool sep = std::isspace(static_cast<unsigned char>(c)) || std::strchr(separators, c) != nullptr;
    if (sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

void SplitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start));
      return;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool HasModuleExtension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  return EqualsNoCase(name.substr(dot), kModuleExtension);
}

int GetProjectModuleFiles(const fs::path& dir, std::vector<std::string>& files, bool recursive) {
  files.clear();
  boost::system::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    LOG(WARNING) << "Not found vaild VELKL moudle file";
    return 0;
  }
  const fs::path base = dir.is_absolute() ? dir : InitialPath() / dir;
  try {
    for (fs::recursive_directory_iterator it(base), end; it != end; ++it) {
      const fs::path& p = it->path();
      if (fs::is_directory(it->status())) {
        // Never descend through a link to a directory, nor at all without `recursive`.
        if (!recursive || fs::is_symlink(it->symlink_status())) it.disable_recursion_pending();
        continue;
      }
      if (fs::is_regular_file(it->status()) && HasModuleExtension(p)) files.push_back(p.string());
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "Open file[" << base.string() << "]failed:" << e.what();
    return 0;
  }
  return static_cast<int>(files.size());
}

bool IsSubDir(fs::path path, const fs::path& dir) {
  while (!path.empty()) {
    if (path == dir) return true;
    path = path.parent_path();
  }
  return false;
}

std::string StripComments(const std::string& text) {
  // A single backslash before a line end would make the tokeniser join two lines.
  static const boost::regex continuation("(^|[^\\\\]{1})(\\\\{1})([\\r\\n])");
  std::string input = boost::regex_replace(text, continuation, "\\1\\3");

  typedef boost::wave::cpplexer::lex_token<> Token;
  typedef boost::wave::cpplexer::lex_iterator<Token> Lexer;
  const boost::wave::language_support language =
      boost::wave::language_support(boost::wave::support_cpp | boost::wave::support_option_single_line);
  std::string out;
  out.reserve(input.size());
  try {
    Token::position_type position("");
    Lexer it(input.begin(), input.end(), position, language);
    const Lexer end;
    for (; it != end; ++it) {
      const boost::wave::token_id id = boost::wave::token_id(*it);
      if (id == boost::wave::T_EOF) break;
      const auto& value = it->get_value();
      if (id == boost::wave::T_CCOMMENT || id == boost::wave::T_CPPCOMMENT) {
        out.append(static_cast<std::size_t>(std::count(value.begin(), value.end(), '\n')), '\n');
      } else {
        out.append(value.begin(), value.end());
      }
    }
  } catch (const boost::wave::cpplexer::lexing_exception& e) {
    LOG(WARNING) << "ErrorLine[" << e.line_no() << "]: " << e.description();
  } catch (const std::exception& e) {
    LOG(WARNING) << "ErrorLine[" << 1 << "]: " << "exception caught: " << e.what();
  } catch (...) {
    LOG(WARNING) << "ErrorLine[" << 1 << "]: " << "unexpected exception caught.";
  }
  return out;
}

int StripComments(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  if (text.empty()) return 0;
  const std::string stripped = StripComments(text);
  if (stripped.empty()) return 0;
  SplitLines(stripped, lines);
  return static_cast<int>(lines.size());
}

bool ParsePERSDeclStmt(const std::string& stmt, PERSDefinitionInfo& info) {
  std::string upper(stmt);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string needle(kPersSearchText);
  std::transform(needle.begin(), needle.end(), needle.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper.find(needle) == std::string::npos) return false;
  // "=" separates too, so that "pers int n=0" names n (not "n=0").
  const std::vector<std::string> tokens = SplitTokens(stmt, "[]=");
  if (tokens.empty()) return false;
  std::size_t nameAt = 0;
  ScopeType scope = SCOPE_GLOBAL;
  if (EqualsNoCase(tokens[0], kScopeGlobal)) {
    nameAt = 3;
  } else if (EqualsNoCase(tokens[0], kScopeTask)) {
    scope = SCOPE_TASK;
    nameAt = 3;
  } else if (EqualsNoCase(tokens[0], kScopeLocal)) {
    scope = SCOPE_LOCAL;
    nameAt = 3;
  } else if (EqualsNoCase(tokens[0], kStoragePers)) {
    nameAt = 2;
  } else {
    return false;
  }
  if (tokens.size() <= nameAt) return false;
  info.scope = scope;
  info.name = tokens[nameAt];
  return true;
}

}  // namespace VELKL
