/*
 * Runs a query through a wrapper callback that lets a load go on past rows its converter refuses,
 * and gathers the faults in one process-wide list. LoadRows passes each row by LoadOneRow to the
 * caller's callback; a refusal becomes a LoadFault, logged at once and kept until TakeLoadFaults
 * empties the list. The refusal reason travels through a thread-local string, while the list has a
 * mutex of its own.
 */
#include "database/dao/row_load.h"

#include <cstring>
#include <mutex>

#include <glog/logging.h>

namespace rc {
namespace db {

namespace {

// The reason the running row callback of this thread gave for the row it refused.
thread_local std::string t_refusal;

struct RowLoad {
  DBCallback row;
  void* data;
  const std::string& table;
  int skipped;
};

// The comparison is case-sensitive; a null name gives an empty text, as does a row without such a
// column.
std::string RowName(int columns, char** values, char** names) {
  for (int i = 0; i < columns; ++i) {
    if (names != nullptr && names[i] != nullptr && std::strcmp(names[i], "name") == 0) {
      return values[i] != nullptr ? values[i] : "";
    }
  }
  return std::string();
}

int LoadOneRow(void* load, int columns, char** values, char** names) {
  RowLoad* state = static_cast<RowLoad*>(load);
  // A reason left by an earlier row must not be blamed on this one.
  t_refusal.clear();
  if (state->row(state->data, columns, values, names) == 0) return 0;
  ++state->skipped;
  LoadFault fault;
  fault.table = state->table;
  fault.row = columns > 0 && values[0] != nullptr ? values[0] : "NULL";
  fault.name = RowName(columns, values, names);
  fault.why = t_refusal.empty() ? "does not convert" : t_refusal;
  ReportLoadFault(fault);
  return 0;  // the next row still loads
}

struct Faults {
  std::mutex mutex;
  std::vector<LoadFault> kept;
  int dropped = 0;
};

Faults& TheFaults() {
  static Faults faults;
  return faults;
}

}  // namespace

int LoadRows(DBInterface& db, const std::string& sql, DBCallback row, void* data, bool transaction,
             const std::string& table, bool* table_read) {
  RowLoad state{row, data, table, 0};
  const int res = db.ExecSql(sql, &LoadOneRow, &state, transaction);
  // LoadOneRow always returns 0, so a failure here comes from the database and not from a refused
  // row.
  if (table_read != nullptr) *table_read = res == kDBOk;
  if (res != kDBOk) {
    ReportLoadFault({table, "", "", "cannot be read (database result " + std::to_string(res) + ")"});
    return res;
  }
  if (state.skipped == 0) return kDBOk;
  LOG(ERROR) << "Table[" << table << "]: " << state.skipped
             << " row(s) do not convert and were skipped, the rest loaded";
  return kDBSqlError;
}

void RefuseRow(const std::string& why) { t_refusal = why; }

// A text of 45 bytes shows its first 40 and then three dots inside the quotes; one of exactly 40
// is shown whole.
std::string ShownText(const char* text) {
  constexpr std::size_t kShown = 40;
  if (text == nullptr) return "NULL";
  const std::string whole(text);
  return "'" + (whole.size() > kShown ? whole.substr(0, kShown) + "..." : whole) + "'";
}

std::string LoadFault::Text() const {
  if (table.empty()) return why;
  if (!row.empty()) return table + " row " + row + (name.empty() ? "" : " (" + name + ")") + ": " + why;
  if (!name.empty()) return table + " variable " + name + ": " + why;
  return table + ": " + why;
}

void ReportLoadFault(const LoadFault& fault) {
  LOG(ERROR) << "Not loaded: " << fault.Text();
  Faults& faults = TheFaults();
  std::lock_guard<std::mutex> lock(faults.mutex);
  // Only a variable's fault, with a name and no row, is compared, so the row's fault must have
  // been reported first to suppress it.
  if (fault.row.empty() && !fault.name.empty()) {
    for (const LoadFault& kept : faults.kept) {
      if (!kept.row.empty() && kept.table == fault.table && kept.name == fault.name) return;
    }
  }
  if (faults.kept.size() < static_cast<size_t>(kKeptLoadFaults)) {
    faults.kept.push_back(fault);
  } else {
    ++faults.dropped;
  }
}

void ReportTableNotMade(const std::string& table, int result) {
  ReportLoadFault({table, "", "", "cannot be made (database result " + std::to_string(result) + ")"});
}

std::vector<LoadFault> TakeLoadFaults(int* dropped) {
  Faults& faults = TheFaults();
  std::lock_guard<std::mutex> lock(faults.mutex);
  std::vector<LoadFault> taken;
  // Swapping empties the list under the lock, and the dropped count restarts with it.
  taken.swap(faults.kept);
  if (dropped != nullptr) *dropped = faults.dropped;
  faults.dropped = 0;
  return taken;
}

}  // namespace db
}  // namespace rc
