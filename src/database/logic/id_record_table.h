#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <glog/logging.h>

#include "database/dao/db_interface.h"
#include "database/dao/db_transaction.h"
#include "database/logic/record_text.h"

// Steps shared by the teach-data managers that keep their records by id: a map of
// shared records guarded by the manager's map mutex, mirrored by a table whose first
// column is "id". Each step takes the mutex itself, so none may be called while holding
// it. The log texts are the caller's, so every table keeps its own wording.
namespace id_records {

template <typename Record>
using Map = std::map<int, boost::shared_ptr<Record>>;

// A column text as a string; a null column reads empty.
inline std::string ColumnText(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// The columns (or their values) after the "id" column.
inline std::vector<std::string> WithoutId(const std::vector<std::string>& all) {
  return std::vector<std::string>(all.begin() + 1, all.end());
}

template <typename Record>
boost::shared_ptr<Record> Find(std::mutex& mutex, const Map<Record>& map, int id) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = map.find(id);
  return it == map.end() ? boost::shared_ptr<Record>() : it->second;
}

// A copy of the record stored under `id`; false (`out` untouched) when there is none.
template <typename Record>
bool Read(std::mutex& mutex, const Map<Record>& map, int id, Record& out) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = map.find(id);
  if (it == map.end()) return false;
  out = *it->second;
  return true;
}

template <typename Record>
bool Contains(std::mutex& mutex, const Map<Record>& map, int id) {
  std::lock_guard<std::mutex> lock(mutex);
  return map.count(id) != 0;
}

// The stored ids in ascending order; returns their number.
template <typename Record>
int Ids(std::mutex& mutex, const Map<Record>& map, std::vector<int>& ids) {
  ids.clear();
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& entry : map) ids.push_back(entry.first);
  return static_cast<int>(ids.size());
}

// Deletes the row of `id`, then takes it out of the map: a row that cannot be deleted (a
// full disk) keeps its record in use. An id that is not stored is logged as "<failure>,
// because of nonexistent ID[id]" and gives false, as does a failed delete.
template <typename Record>
bool Delete(std::mutex& mutex, Map<Record>& map, rc::db::DBInterface& db, const char* table, int id,
            const char* failure) {
  if (!Contains(mutex, map, id)) {
    LOG(ERROR) << failure << ", because of nonexistent ID[" << id << "]";
    return false;
  }
  if (db.DeleteRecord(table, id) != rc::db::kDBOk) return false;
  std::lock_guard<std::mutex> lock(mutex);
  map.erase(id);
  return true;
}

// Puts a copy of `record` in slot `id` (its own id may differ): a stored row of the slot
// is deleted and the new row inserted by `insert_sql` bound to `values`, in one
// transaction (a failure keeps the old row); the map changes only after the commit.
// `what` names the record in the failure lines ("Carving Machine").
template <typename Record>
bool ReplaceSlot(std::mutex& mutex, Map<Record>& map, rc::db::DBInterface& db, const char* table,
                 const char* insert_sql, const std::vector<std::string>& values, int id, const Record& record,
                 const char* what) {
  {
    rc::db::DBTransaction tr(db);
    if (!tr.Ok()) return false;
    if (Contains(mutex, map, id) && db.DeleteRecord(table, id) != rc::db::kDBOk) {
      LOG(ERROR) << "Delete " << what << " failed, ID[" << id << "]";
      return false;
    }
    if (db.ExecSql(insert_sql, values, nullptr, nullptr, false) != rc::db::kDBOk || tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << "Insert " << what << " failed, ID[" << id << "]";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  map[id] = boost::shared_ptr<Record>(new Record(record));
  return true;
}

// Appends one record per slot 0 .. slots - 1: a copy of the stored record passed
// through `tidy`, else a blank record that carries the slot as its id.
template <typename Record, typename Tidy>
void AppendSlots(std::mutex& mutex, const Map<Record>& map, int slots, std::vector<Record>& list, Tidy tidy) {
  std::lock_guard<std::mutex> lock(mutex);
  for (int slot = 0; slot < slots; ++slot) {
    const auto it = map.find(slot);
    Record record;
    record.id = slot;
    if (it != map.end()) {
      record = *it->second;
      tidy(record);
    }
    list.push_back(record);
  }
}

// Openings of a table's failure lines.
struct Wording {
  const char* add;     // the id is stored already
  const char* insert;  // the row could not be inserted
  const char* update;  // the row of an unchanged id could not be written
  const char* move;    // a change of id failed
};

// A table whose rows are written whole from the record's values (in column order) and
// whose ids are chosen by the client: one manager's view of it.
template <typename Record>
struct Table {
  rc::db::DBInterface& db;
  const char* name;
  const std::vector<std::string>& columns;  // "id" first
  std::mutex& mutex;
  Map<Record>& map;
  const Wording& wording;
};

// Adds `record` under its id: refused when the id is stored, else the row is inserted,
// then the map gets a copy.
template <typename Record>
bool Add(const Table<Record>& t, const Record& record, const std::vector<std::string>& values) {
  if (Contains(t.mutex, t.map, record.id)) {
    LOG(ERROR) << t.wording.add << ", ID[" << record.id << "] Already exist";
    return false;
  }
  if (t.db.InsertRecord(t.name, t.columns, values) != rc::db::kDBOk) {
    LOG(ERROR) << t.wording.insert;
    return false;
  }
  std::lock_guard<std::mutex> lock(t.mutex);
  t.map[record.id] = boost::shared_ptr<Record>(new Record(record));
  return true;
}

// Writes `record` (with its `values`) over `stored`, the record kept under `id`. An
// unchanged id rewrites the row, then `stored` in place, so every holder of the shared
// record sees the new values. A new id is refused when stored already; else the old row
// is deleted and the new one inserted in one transaction (a failure keeps the old row),
// and the map changes only after the commit. The texts of a change of id name a pallet,
// as the tables that move ids are pallets.
template <typename Record>
bool Update(const Table<Record>& t, int id, const boost::shared_ptr<Record>& stored, const Record& record,
            const std::vector<std::string>& values) {
  if (record.id == id) {
    const int r = t.db.UpdateRecord(t.name, "id", values[0], WithoutId(t.columns), WithoutId(values));
    if (r != rc::db::kDBOk) {
      LOG(ERROR) << t.wording.update << ", r:" << r;
      return false;
    }
    std::lock_guard<std::mutex> lock(t.mutex);
    *stored = record;
    return true;
  }
  if (Contains(t.mutex, t.map, record.id)) {
    LOG(ERROR) << t.wording.add << ", ID[" << record.id << "] Already exist";
    LOG(ERROR) << t.wording.move << ", ID changes, pallet insert failed";
    return false;
  }
  {
    rc::db::DBTransaction tr(t.db);
    if (!tr.Ok() || t.db.DeleteRecord(t.name, id) != rc::db::kDBOk) {
      LOG(ERROR) << t.wording.move << ", ID changes, remove pallet[" << id << "] failed";
      return false;
    }
    if (t.db.InsertRecord(t.name, t.columns, values) != rc::db::kDBOk || tr.Commit() != rc::db::kDBOk) {
      LOG(ERROR) << t.wording.insert;
      LOG(ERROR) << t.wording.move << ", ID changes, pallet insert failed";
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(t.mutex);
  t.map.erase(id);
  t.map[record.id] = boost::shared_ptr<Record>(new Record(record));
  return true;
}

}  // namespace id_records
