#include "support/sqlcipher_shell.h"

#include <unistd.h>

#include <cstdio>

#include "database/encrypt/sqlcipher_api.h"
#include "database/manager/default_database.h"
#include "support/controller_process.h"
#include "util/path/fixed_path.h"

namespace varnos {
namespace test {

bool RunControllerSql(const std::string& sql, std::string* output) {
  const std::string out = util::path::FixedPath(util::path::kDatabase) + ".shell-" + std::to_string(::getpid());
  const std::string command = "sqlcipher '" + util::path::FixedPath(util::path::kDatabase) + "' > '" + out + "'";
  FILE* shell = ::popen(command.c_str(), "w");
  if (shell == nullptr) return false;
  // A running controller holds the database's locks for a moment at each write: the shell
  // waits for them.
  const std::string input = ".timeout 10000\nPRAGMA key = '" + rc::db::EncryptDataBaseKey() + "';\n" + sql + "\n.quit\n";
  const bool written = std::fwrite(input.data(), 1, input.size(), shell) == input.size();
  const bool ok = ::pclose(shell) == 0 && written;
  if (output != nullptr) *output = ReadText(out);
  ::unlink(out.c_str());
  return ok;
}

}  // namespace test
}  // namespace varnos
