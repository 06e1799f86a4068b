#pragma once

#include <boost/shared_ptr.hpp>

#include "database/dao/db_interface.h"
#include "database/dao/sqlite3_interface.h"

namespace rc {
namespace db {

// Back ends of the database interface; SQLite (SQLCipher) is the only one.
enum DBType : unsigned char { kSQLite = 0 };

class DBFactroy {
 public:
  // A new, unopened SQLite interface.
  static boost::shared_ptr<SQLite3Interface> makeSQLite3Interface();
  // A new interface of the back end; empty for an unknown type.
  static boost::shared_ptr<DBInterface> makeDBInterface(DBType type);
};

}  // namespace db
}  // namespace rc
