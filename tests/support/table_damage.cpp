/*
 * Damages random rows and cells of the controller database and recognises failure texts that give
 * no detail. DamageLoadedTables reads row ids and column names through the caller's SQL runner,
 * builds one statement per try and keeps those that the runner accepts. The random choices come
 * from the caller's generator, so an equal seed on an equal database repeats the same damages.
 */
#include "support/table_damage.h"

#include <algorithm>
#include <sstream>

namespace varnos {
namespace test {

namespace {

// The names go into the SQL unquoted, so they have to be plain identifiers.
const char* const kTables[] = {
    "frame_t",        "load_t",           "tool_t",        "wobj_t",
    "workbench_t",    "user_t",           "log_content_t", "tronix_error_map_t",
    "adtech_error_map_t",                 "track_params_t", "io_params_t",
    "profinet_io_params_t",               "system_io_params_t", "robot_ontology_params_t",
    "ethernet_ip_io_params_t",            "collision_detection_params_t", "force_control_params_t",
    "global_variables_t"};
// Besides plain non-numbers there are values that break a range: "1e999" exceeds a double and
// "9999999999" a 32-bit integer.
const char* const kTexts[] = {"", "x", "nan", "-inf", "1e999", "[", "[ 1, ", "1,5", "9999999999", "-1"};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A text as an SQL literal.
std::string Literal(const std::string& text) {
  std::string quoted = "'";
  // A quote inside the text is doubled: it's becomes 'it''s'.
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// May return fewer than `count`, since tries are limited to 20 per damage wanted: 100 for 5. When
// a read fails the list is empty, although damages made before it stay in the database.
std::vector<std::string> DamageLoadedTables(std::mt19937& rng, int count, const RunSql& sql) {
  // Needs n of at least 1, as n - 1 would wrap at 0; the empty checks on rows and columns below
  // keep to that.
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<std::string> damages;
  std::string out;
  for (int tries = 0; static_cast<int>(damages.size()) < count && tries < 20 * count; ++tries) {
    const std::string table = kTables[pick(sizeof(kTables) / sizeof(kTables[0]))];
    // Read anew at each try because an earlier damage may have deleted rows. The order makes a
    // given pick land on the same row each time.
    if (!sql("SELECT rowid FROM " + table + " ORDER BY rowid;", out)) return {};
    const std::vector<std::string> rows = Lines(out);
    if (rows.empty()) continue;
    const std::string row = rows[pick(rows.size())];
    std::string damage;
    if (pick(8) == 0) {
      damage = "DELETE FROM " + table + " WHERE rowid = " + row + ";";
    } else {
      // PRAGMA table_info: cid|name|type|notnull|default|pk.
      if (!sql("PRAGMA table_info(" + table + ");", out)) return {};
      std::vector<std::string> columns;
      for (const std::string& line : Lines(out)) {
        const size_t first = line.find('|');
        if (first == std::string::npos) continue;
        // Takes the text between the first two bars: in "0|id|INTEGER|1||1" they are at 1 and 4,
        // which gives the two characters "id".
        columns.push_back(line.substr(first + 1, line.find('|', first + 1) - first - 1));
      }
      if (columns.empty()) return {};
      // One choice more than there are texts: with ten of them the pick is 0 to 10, and 10 means
      // NULL.
      const size_t text = pick(sizeof(kTexts) / sizeof(kTexts[0]) + 1);
      const std::string value = text == sizeof(kTexts) / sizeof(kTexts[0]) ? "NULL" : Literal(kTexts[text]);
      damage = "UPDATE OR IGNORE " + table + " SET " + columns[pick(columns.size())] + " = " + value +
               " WHERE rowid = " + row + ";";
    }
    // A column that takes no such value (an integer key) refuses it: no damage then.
    if (sql(damage, out)) damages.push_back(damage);
  }
  return damages;
}

// Compares the whole text, so a failure with anything added, such as "Init tool table failed: row
// 3", is not matched.
bool NamesAManagerOnly(const std::string& failure) {
  static const char* const kManagers[] = {
      "Init tool table failed", "Init wobj table failed", "Init user frame table failed", "Init user table failed",
      "Init log content manager failed", "Init servo error code map failed", "Init Track Manager failed",
      "Init IO Para Manager failed", "Init PIO Para Manager failed", "Init EIO Para Manager failed",
      "Init CollisionDetectionParaManager failed", "Init Signal Content Manager failed",
      "Init System Input/Output Manager failed", "Init OntologyParaManager failed", "Init ConveyorParaManager failed",
      "Init ForceControlParaManager failed", "Init pallet manger failed",
      "Init MaterialPalletConfigurationManager manger failed", "Init CarvingMachineRobtargetManager manger failed",
      "Init CarvingMachineTimeManager manger failed", "Init SerialParaManager manger failed",
      "Init System variables failed"};
  return std::find(std::begin(kManagers), std::end(kManagers), failure) != std::end(kManagers);
}

}  // namespace test
}  // namespace varnos
