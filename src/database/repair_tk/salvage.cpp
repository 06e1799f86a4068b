#include "database/repair_tk/salvage.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include <glog/logging.h>

#include "database/repair_tk/export_pipeline.h"
#include "database/repair_tk/schema_check.h"

namespace rc {
namespace db {
namespace repair_tk {

namespace {

// The most a single run of the shell may print: far above any controller database.
constexpr size_t kMaxRunOutput = size_t(256) << 20;

using Clock = std::chrono::steady_clock;

struct SchemaEntry {
  std::string type;  // "table", "index", "trigger", "view"
  std::string name;
  std::string sql;
  bool rowid = true;  // a table with rowids (it can be read from its other end)
};

// One read of a table: forward (rowid order, with the count that says whether it is
// whole) or backward (from the highest rowid down to the damage).
struct Job {
  size_t table;
  bool backward;
};

struct TableRows {
  std::vector<std::string> forward;
  std::vector<std::string> backward;  // highest rowid first
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of the shell's hex() of it.
bool HexDecode(const std::string& hex, std::string& text) {
  if (hex.size() % 2 != 0) return false;
  text.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    text.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', start)) {
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

// A marker that no row of a database can print by chance: a random word of this repair.
std::string NewNonce() {
  std::random_device random;
  char text[24];
  std::snprintf(text, sizeof(text), "VARNOS-%08x%08x", random(), random());
  return text;
}

class Salvage {
 public:
  Salvage(const std::string& tool, const std::string& source, Clock::time_point deadline)
      : m_tool(tool), m_source(source), m_deadline(deadline), m_nonce(NewNonce()) {}

  // Reads the schema under `key`; false when nothing of it can be read.
  bool ReadSchema(const std::string& key);
  // Reads every table; false when a run could not be made in time.
  bool ReadTables();
  // The statements that build the new file.
  std::string ImportScript() const;

 private:
  bool Run(const std::string& script, std::string& output) {
    return RunWithInput({m_tool, m_source}, KeyStatements(m_key) + script, output, kMaxRunOutput, m_deadline);
  }
  std::string Marker(size_t job, const std::string& what) const {
    return m_nonce + " " + std::to_string(job) + " " + what;
  }
  // The script of a run over `jobs` (their numbers are their places in `jobs`).
  std::string RunScript(const std::vector<Job>& jobs) const;
  // Takes the rows of a run's output; returns the jobs still to do.
  std::vector<Job> TakeRows(const std::vector<Job>& jobs, const std::string& output);

  std::string m_tool;
  std::string m_source;
  Clock::time_point m_deadline;
  std::string m_nonce;
  std::string m_key;
  std::vector<SchemaEntry> m_tables;  // the sequence table (if any) among them, created by SQLite itself
  std::vector<SchemaEntry> m_others;  // indexes, triggers, views: made after the rows
  std::vector<TableRows> m_rows;
};

bool Salvage::ReadSchema(const std::string& key) {
  m_key = key;
  m_tables.clear();
  m_others.clear();
  const std::string script = ".mode list\nSELECT hex(type) || ' ' || hex(name) || ' ' || hex(sql) FROM sqlite_master;\n";
  std::string output;
  if (!Run(script, output)) LOG(WARNING) << "Salvage: reading the schema did not end";
  for (const std::string& line : Lines(output)) {
    const std::vector<std::string> fields = Fields(line);
    SchemaEntry entry;
    if (fields.size() != 3 || !HexDecode(fields[0], entry.type) || !HexDecode(fields[1], entry.name) ||
        !HexDecode(fields[2], entry.sql)) {
      continue;
    }
    if (entry.type == "table" && entry.name == "sqlite_sequence") {
      m_tables.push_back(entry);
      continue;
    }
    if (entry.name.compare(0, 7, "sqlite_") == 0) continue;  // SQLite's own
    if (!IsAcceptableSchemaEntry(entry.type, entry.name, entry.sql)) {
      LOG(WARNING) << "Salvage: schema entry [" << entry.name.substr(0, 64) << "] left out, not a plain statement";
      continue;
    }
    entry.rowid = TableHasRowids(entry.sql);
    (entry.type == "table" ? m_tables : m_others).push_back(entry);
  }
  return !m_tables.empty();
}

std::string Salvage::RunScript(const std::vector<Job>& jobs) const {
  std::string script;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const SchemaEntry& table = m_tables[jobs[i].table];
    const std::string quoted = "\"" + table.name + "\"";
    std::string order = !table.rowid ? "" : jobs[i].backward ? " ORDER BY rowid DESC" : " ORDER BY rowid";
    // From the end down to the last row the forward read got, never past it: a table
    // whose rows all read but whose count failed (its index is damaged, say) would
    // otherwise be read whole a second time, and a table without a key keeps both.
    const size_t read = m_rows[jobs[i].table].forward.size();
    if (jobs[i].backward && read > 0) {
      order = " WHERE rowid > (SELECT rowid FROM " + quoted + " ORDER BY rowid LIMIT 1 OFFSET " +
              std::to_string(read - 1) + ")" + order;
    }
    script += ".mode list\nSELECT '" + Marker(i, "begin") + "';\n";
    script += ".mode insert " + table.name + "\nSELECT * FROM " + quoted + order + ";\n";
    if (!jobs[i].backward) {
      script += ".mode list\nSELECT '" + Marker(i, "count ") + "' || count(*) FROM " + quoted + ";\n";
    }
  }
  return script;
}

std::vector<Job> Salvage::TakeRows(const std::vector<Job>& jobs, const std::string& output) {
  std::vector<std::vector<std::string>> rows(jobs.size());
  std::vector<bool> begun(jobs.size(), false);
  std::vector<long long> counts(jobs.size(), -1);
  const std::string mark = m_nonce + " ";
  long long current = -1;  // the job whose rows come now
  std::string statement;
  for (const std::string& line : Lines(output)) {
    if (line.compare(0, mark.size(), mark) == 0) {
      statement.clear();
      const std::vector<std::string> fields = Fields(line.substr(mark.size()));
      const long long job = fields.empty() ? -1 : std::atoll(fields[0].c_str());
      current = -1;
      if (job < 0 || static_cast<size_t>(job) >= jobs.size()) continue;
      if (fields.size() == 2 && fields[1] == "begin") {
        begun[job] = true;
        current = job;
      } else if (fields.size() == 3 && fields[1] == "count") {
        counts[job] = std::atoll(fields[2].c_str());
      }
      continue;
    }
    if (current < 0) continue;
    statement += statement.empty() ? line : "\n" + line;
    if (!sqlite3_complete(statement.c_str())) continue;
    // Only the shell's own INSERT statements for the table being read.
    const std::string& name = m_tables[jobs[current].table].name;
    if (statement.compare(0, 12 + name.size() + 8, "INSERT INTO " + name + " VALUES(") == 0 ||
        statement.compare(0, 14 + name.size() + 8, "INSERT INTO \"" + name + "\" VALUES(") == 0) {
      rows[current].push_back(statement);
    }
    statement.clear();
  }

  std::vector<Job> pending;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    const SchemaEntry& table = m_tables[job.table];
    TableRows& kept = m_rows[job.table];
    if (!begun[i]) {
      pending.push_back(job);  // the run ended before it
      continue;
    }
    if (job.backward) {
      kept.backward = rows[i];
      LOG(WARNING) << "Salvage: table[" << table.name << "] read back from its end: " << rows[i].size() << " rows";
      continue;
    }
    kept.forward = rows[i];
    if (counts[i] >= 0 && static_cast<size_t>(counts[i]) == rows[i].size()) continue;
    LOG(WARNING) << "Salvage: table[" << table.name << "] damaged, " << rows[i].size()
                 << " rows read before the damage";
    if (table.rowid) pending.push_back({job.table, true});
  }
  return pending;
}

bool Salvage::ReadTables() {
  m_rows.assign(m_tables.size(), TableRows());
  std::vector<Job> pending;
  for (size_t i = 0; i < m_tables.size(); ++i) pending.push_back({i, false});
  while (!pending.empty()) {
    std::string output;
    const bool ended = Run(RunScript(pending), output);
    const std::vector<Job> rest = TakeRows(pending, output);
    // A run always gets through the beginning of its first job; one that does not (the
    // shell did not even start reading) would never get further.
    if (!rest.empty() && rest.front().table == pending.front().table &&
        rest.front().backward == pending.front().backward) {
      LOG(WARNING) << "Salvage: the shell read nothing more, " << rest.size() << " reads left undone";
      return ended;
    }
    if (!ended && Clock::now() >= m_deadline) return false;
    pending = rest;
  }
  return true;
}

std::string Salvage::ImportScript() const {
  std::string script = "BEGIN;\n";
  for (const SchemaEntry& table : m_tables) {
    if (table.name != "sqlite_sequence") script += table.sql + ";\n";
  }
  for (size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i].name == "sqlite_sequence") continue;
    for (const std::string& row : m_rows[i].forward) script += row + "\n";
    for (auto row = m_rows[i].backward.rbegin(); row != m_rows[i].backward.rend(); ++row) script += *row + "\n";
  }
  // The sequences last: the rows above have set them to their largest ids already.
  for (size_t i = 0; i < m_tables.size(); ++i) {
    if (m_tables[i].name != "sqlite_sequence" || m_rows[i].forward.empty()) continue;
    script += "DELETE FROM sqlite_sequence;\n";
    for (const std::string& row : m_rows[i].forward) script += row + "\n";
  }
  for (const SchemaEntry& other : m_others) script += other.sql + ";\n";
  return script + "COMMIT;\n";
}

}  // namespace

std::string KeyStatements(const std::string& key) {
  std::string quoted;
  for (char c : key) quoted += (c == '\'') ? std::string("''") : std::string(1, c);
  return "PRAGMA key = '" + quoted + "';\nPRAGMA cipher_compatibility = 3;\n";
}

bool SalvageDatabase(const std::string& tool, const std::string& source, const std::vector<std::string>& source_keys,
                     const std::string& target, const std::string& target_key, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Salvage salvage(tool, source, deadline);
  bool readable = false;
  for (const std::string& key : source_keys) {
    if ((readable = salvage.ReadSchema(key))) break;
    if (Clock::now() >= deadline) break;
  }
  if (!readable) {
    LOG(WARNING) << "Salvage: the schema of [" << source << "] can't be read under the controller's keys";
    return false;
  }
  if (!salvage.ReadTables()) {
    LOG(WARNING) << "Salvage: reading the tables of [" << source << "] did not end in time";
    return false;
  }
  std::string ignored;
  if (!RunWithInput({tool, target}, KeyStatements(target_key) + salvage.ImportScript(), ignored, kMaxRunOutput,
                    deadline)) {
    LOG(WARNING) << "Salvage: writing [" << target << "] did not end in time";
    return false;
  }
  return true;
}

}  // namespace repair_tk
}  // namespace db
}  // namespace rc
