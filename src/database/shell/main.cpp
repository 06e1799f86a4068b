// varnos-db-shell [shell arguments]: the controller database (under VARNOS_ROOT) in the
// sqlcipher shell, keyed as the controller keys it.
#include <string>
#include <vector>

#include "database/shell/db_shell.h"

int main(int argc, char** argv) {
  return rc::db::shell::ExecDatabaseShell(std::vector<std::string>(argv + 1, argv + argc));
}
