#include "database/shell/db_shell.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "database/encrypt/sqlcipher_api.h"
#include "util/path/fixed_path.h"

namespace rc {
namespace db {
namespace shell {

namespace {

constexpr const char* kShell = "sqlcipher";
constexpr int kExitFailure = 1;

// Overwrites a text that held the key before its memory is given back.
void Wipe(std::string& text) {
  volatile char* p = &text[0];
  for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

bool OpensWith(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  const bool opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  const bool readable = opened && encrypt::ProbeWithKey(db, key);
  sqlite3_close(db);
  return readable;
}

}  // namespace

DatabaseAccess ProbeDatabase(const std::string& path, const std::vector<std::string>& keys, std::string& key) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DatabaseAccess::Missing;
  if (!S_ISREG(st.st_mode)) return DatabaseAccess::Unreadable;
  // A plain database reads without a key; a keyed one reads only with its own.
  if (OpensWith(path, std::string())) return DatabaseAccess::Plain;
  for (const std::string& candidate : keys) {
    if (!candidate.empty() && OpensWith(path, candidate)) {
      key = candidate;
      return DatabaseAccess::Keyed;
    }
  }
  return DatabaseAccess::Unreadable;
}

std::string KeyStatement(const std::string& key) {
  std::string statement = "PRAGMA key = '";
  for (char c : key) {
    statement += c;
    if (c == '\'') statement += '\'';
  }
  statement += "';\n";
  return statement;
}

int ExecDatabaseShell(const std::vector<std::string>& shell_args) {
  const std::string path = util::path::FixedPath(util::path::kDatabase);
  std::vector<std::string> keys = {EncryptDataBaseKey(), BuiltInDataBaseKey()};
  std::string key;
  const DatabaseAccess access = ProbeDatabase(path, keys, key);
  for (std::string& candidate : keys) Wipe(candidate);
  if (access == DatabaseAccess::Missing) {
    Wipe(key);
    std::cerr << "No controller database at " << path
              << " yet: the controller makes it on its first start (scripts/run)" << std::endl;
    return kExitFailure;
  }
  if (access == DatabaseAccess::Unreadable) {
    Wipe(key);
    std::cerr << "The controller database " << path
              << " opens neither with the controller's key nor without a key" << std::endl;
    return kExitFailure;
  }

  // The start-up text goes into a pipe whose read end the shell inherits; it fits the
  // pipe's buffer, so it is written whole before the shell starts.
  int fds[2];
  if (::pipe(fds) != 0) {
    Wipe(key);
    std::cerr << "Cannot make a pipe for the shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }
  std::string init = access == DatabaseAccess::Keyed ? KeyStatement(key) : std::string();
  Wipe(key);
  size_t written = 0;
  while (written < init.size()) {
    const ssize_t n = ::write(fds[1], init.data() + written, init.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == init.size();
  Wipe(init);
  ::close(fds[1]);
  if (!complete) {
    ::close(fds[0]);
    std::cerr << "Cannot hand the key to the shell: " << std::strerror(errno) << std::endl;
    return kExitFailure;
  }

  const std::string init_file = "/dev/fd/" + std::to_string(fds[0]);
  std::vector<std::string> args = {kShell, "-init", init_file, path};
  args.insert(args.end(), shell_args.begin(), shell_args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  ::execvp(kShell, argv.data());
  std::cerr << "Cannot start the " << kShell << " shell: " << std::strerror(errno) << std::endl;
  ::close(fds[0]);
  return kExitFailure;
}

}  // namespace shell
}  // namespace db
}  // namespace rc
