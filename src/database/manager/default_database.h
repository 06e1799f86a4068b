#pragma once

#include <string>
#include <vector>

namespace rc {
namespace db {

class DBInterface;

// One SQL file of the default controller database (db/ in the source tree), compiled
// into the program.
struct DefaultDbScript {
  const char* name;  // path below db/, e.g. "schema/log.sql"
  const char* sql;
};

// The files in the order they are applied: every schema file, then every content file.
const std::vector<DefaultDbScript>& DefaultDbScripts();

// Builds the default database at `path`, keyed with the controller's key
// (EncryptDataBaseKey). The file is built beside the path and renamed into place only
// when every script ran, so `path` is never left half-made. Refuses (false) when
// something already exists at `path`.
bool CreateDefaultDatabase(const std::string& path);

// Runs every default script on the opened, empty database `db`, in one transaction. True
// when all ran.
bool LoadDefaultContent(DBInterface& db);

// Creates the controller database ("/home/tovik/nfs_space/varnos.db" under the root)
// with its folder from the default content when it is missing. True when the file
// exists afterwards. Call before the shared connection is first used.
bool CreateControllerDBIfMissing();

}  // namespace db
}  // namespace rc
