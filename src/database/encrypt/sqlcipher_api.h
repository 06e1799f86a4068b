#pragma once

#include <string>

struct sqlite3;

// The controller database key.
//
// The key is not stored in the clear in the program: EncryptDataBaseKey builds it at
// run time from stored pieces (a deterministic mix, so that every part of the system
// that keys a controller database file gets the same 40 characters). An installation
// may replace it by its own key with one setting: the key file
// "/home/tovik/robotcfg/db.key" (resolved through util::path::FixedPath). When that
// file exists and its first line is not empty, that line is the key; otherwise the
// built-in key applies, so existing databases keep opening. The file should be readable
// by the controller's account only (a warning is logged otherwise).
//
// The key is never logged, printed, written into a command line or put into a child's
// environment; tools that need it get it on their standard input.

namespace rc {
namespace db {

// Setting that overrides the built-in key (see above).
constexpr const char* kDatabaseKeyFile = "/home/tovik/robotcfg/db.key";

// The database key: the key file's first line when set, else the built-in key.
std::string EncryptDataBaseKey();

// The built-in key alone (the default of the setting).
std::string BuiltInDataBaseKey();

namespace encrypt {

// Makes an opened connection readable, applying the key only when the file cannot be
// read without it (a plain or new database stays plain). True when the database can be
// read; SQLite's last error code on the connection tells why not.
bool DecryptDBUsingSqlcipher(sqlite3* db, const std::string& key);

// Applies `key` (none when empty) to a freshly opened connection and reads the schema:
// true when that works. Nothing is logged. The key goes on before the first read, so a
// journal left by a writer that was killed is rolled back on a keyed connection.
bool ProbeWithKey(sqlite3* db, const std::string& key);

// Re-encrypts the whole database of a readable keyed connection under `key`, in one
// transaction (a crash leaves the file under the old key).
bool RekeyDatabase(sqlite3* db, const std::string& key);

}  // namespace encrypt
}  // namespace db
}  // namespace rc
