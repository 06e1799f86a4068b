// The lock wait of the database shell as an SQLite loadable extension: the sqlcipher
// shell loads it (".load" in the start-up text varnos-db-shell hands it) and every
// statement then waits for the running controller's locks as the tool's own probe does,
// instead of with the shell's ".timeout" (a try every 100 ms, which a controller that
// commits back to back can refuse for the whole time).
#include <sqlite3ext.h>

#include "database/shell/lock_wait.h"

SQLITE_EXTENSION_INIT1

namespace {

// The shell runs its statements one at a time on one connection.
rc::db::shell::LockWait g_wait;

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** /*error*/,
                                                                            const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return sqlite3_busy_handler(db, rc::db::shell::WaitForLock, &g_wait);
}
