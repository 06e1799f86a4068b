/*
 * Creates database interfaces, still unopened, inside shared pointers that own them: a failed
 * allocation ends the process through the fatal log, and an unknown back end gives an empty
 * pointer.
 */
#include "database/dao/db_factory.h"

#include <new>

#include <glog/logging.h>

namespace rc {
namespace db {

boost::shared_ptr<SQLite3Interface> DBFactroy::makeSQLite3Interface() {
  SQLite3Interface* db = new (std::nothrow) SQLite3Interface();
  if (db == nullptr) LOG(FATAL) << "New SQLite3Interface failed, Run out of memory.";
  return boost::shared_ptr<SQLite3Interface>(db);
}

boost::shared_ptr<DBInterface> DBFactroy::makeDBInterface(DBType type) {
  if (type == kSQLite) return makeSQLite3Interface();
  return boost::shared_ptr<DBInterface>();
}

}  // namespace db
}  // namespace rc
