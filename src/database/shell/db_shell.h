#pragma once

#include <string>
#include <vector>

#include "database/shell/lock_wait.h"

// Opening the controller database in the sqlcipher shell with the controller's key
// (the program varnos-db-shell, which scripts/db runs).
//
// The key is taken as the controller takes it: the configured key
// (rc::db::EncryptDataBaseKey: the key file under the root, else the built-in key), else
// the built-in key for a database the controller has not yet re-keyed to a key file
// set since; a database that reads without a key (a plain file) is opened without one.
// The key reaches the shell through a pipe that the shell reads as its start-up file
// ("-init /dev/fd/N"): it is never printed, never put on a command line and never put
// into an environment. The probe and the shell wait for the locks of the running
// controller (a bounded time for each lock, kBusyTimeoutMs) rather than fail; the shell
// with the extension varnos-db-shell-wait.so beside the program.

namespace rc {
namespace db {
namespace shell {

// How the database at `path` opens: plain, keyed with one of `keys` (tried in order; the
// one that opens it goes to `key`), missing, not at all, or not now: locked by another
// connection for longer than `busy_ms` (which says nothing about the key).
enum class DatabaseAccess { Keyed, Plain, Missing, Unreadable, Busy };
DatabaseAccess ProbeDatabase(const std::string& path, const std::vector<std::string>& keys, std::string& key,
                             int busy_ms = kBusyTimeoutMs);

// The shell's start-up text that keys its connection: PRAGMA key with the key as an SQL
// text literal (quotes doubled).
std::string KeyStatement(const std::string& key);

// Runs the sqlcipher shell on the controller database (under the root), keyed as above,
// with `shell_args` after the database path (shell options, SQL), as a child whose
// standard error passes through this process: a statement the shell answers with
// "database is locked" is followed by a line that names who holds the lock and says to
// try again. Returns the exit status to end with: the shell's, or 1 when it could not
// run (a message has been written to standard error).
int ExecDatabaseShell(const std::vector<std::string>& shell_args);

}  // namespace shell
}  // namespace db
}  // namespace rc
