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

// A connection that reads an existing database file under the controller's keys.
struct KeyedConnection {
  sqlite3* db = nullptr;  // readable (the caller closes it), or null
  std::string key;        // the key it reads under ("" for a plain database)
  int open_error = 0;     // SQLite's code when the file could not be opened at all
  int read_error = 0;     // SQLite's code of the last failed read (a key that did not fit)
};

// Opens the existing file `path` under the keys the controller knows: every key on a
// fresh connection of its own, applied before the first read (the first read of a
// connection rolls back a journal that a killed writer left, and a connection that once
// failed to read keeps failing even with the right key): the configured key, then the
// built-in key when the setting names another one, then no key (a plain database; tried
// first when the file begins with the plain header, as an encrypted file begins with its
// random salt). A failure other than "not a database" ends the tries: another key would
// not help. Nothing is logged.
//
// `read_only`: the file is opened read-only and as immutable: nothing is ever written to
// it and no journal, WAL or shared-memory file is made beside it (a journal there is not
// rolled back).
KeyedConnection OpenUnderControllerKeys(const std::string& path, bool read_only);

// Re-encrypts the whole database of a readable keyed connection under `key`, in one
// transaction (a crash leaves the file under the old key).
bool RekeyDatabase(sqlite3* db, const std::string& key);

}  // namespace encrypt
}  // namespace db
}  // namespace rc
