#pragma once

// Damages of the controller database's tables that the start loads, as a hand edit in the
// database shell or a repair that lost part of a page leaves them, and the check that the
// start's alarm for settings that do not load (10079) names what it found.

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace varnos {
namespace test {

// Runs one SQL text on the controller database: each row of its result a line, its
// columns separated by '|' (as the sqlcipher shell prints them); false on an error.
using RunSql = std::function<bool(const std::string& sql, std::string& out)>;

// Makes `count` random damages, each in one of the tables a new database holds rows in and
// the start loads: a row deleted, or one cell set to a text that is no value of it ("",
// "nan", "1e999", "[", ...) or to NULL. A cell whose column takes no such text (an integer
// key) refuses it, and another damage is tried. Returns each damage as the SQL that made
// it; an empty list when the tables could not be read.
std::vector<std::string> DamageLoadedTables(std::mt19937& rng, int count, const RunSql& sql);

// Whether a settings failure names the manager that did not load alone ("Init tool table
// failed"), as the start did before it named the table, the row or the variable.
bool NamesAManagerOnly(const std::string& failure);

}  // namespace test
}  // namespace varnos
