#pragma once

#include <cstddef>
#include <string>

// What the stand-in of a controller database that cannot be used holds of it. The
// stand-in starts as the default database in memory; then, table by table, the rows
// that can be read of the damaged file replace its default rows, so that the controller
// in its fault state still has its own sockets, buses, tasks and tools.
//
// The damaged file is only ever read: opened read-only and immutable, under the keys the
// controller opens its database with (encrypt::OpenUnderControllerKeys), so nothing is
// written into it and no journal appears beside it; writes into a damaged file can spread
// the damage and lose what a later repair could save.
//
// Of each table of the file: its rows in rowid order up to the damage, and when it is
// damaged, its rows from the other end back down to the damage. A table that gives no
// row through its damage, one the stand-in's schema refuses a row of, and one of the
// tables that must hold rows (the content check's) that reads empty keep their default
// rows. A table the default lacks is made from the file's schema when that is a plain
// CREATE TABLE statement (schema_check.h); names that are not plain identifiers are left
// out. Values are copied as they are stored (bound, never written into SQL text).
namespace rc {
namespace db {

class SQLite3Interface;

namespace repair_tk {

struct StandInContent {
  bool opened = false;          // the damaged file reads under one of the controller's keys
  size_t rows = 0;              // rows taken from it
  size_t tables_read = 0;       // tables of the stand-in whose rows are the file's
  size_t tables_default = 0;    // tables of the stand-in that kept their default rows
};

// Fills `stand_in` (open, holding the default database) as described above from the
// database file at `path`. Nothing of the file is taken when it does not open (zeros,
// another key, a cut header) or the copy cannot be completed; the stand-in then holds the
// default database alone.
StandInContent TakeReadableContent(const std::string& path, SQLite3Interface& stand_in);

// Once the start is through: when the shared connection is the stand-in, it takes no more
// writes but the alarm history's (SQLite3Interface::RefuseWrites). What it would store is
// lost at the next start, so every setter that stores into the controller database answers
// as it does on a full disk, and changes nothing; reads go on, and so do the setters of the
// robot parameter file, which is stored. Nothing changes on the controller database.
void RefuseStandInWrites();

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
