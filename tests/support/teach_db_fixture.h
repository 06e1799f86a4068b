#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "support/fault_db.h"
#include "support/temp_root.h"

namespace varnos {
namespace test {

// The default controller database (made from db/ as on a first start: tool0, wobj0,
// workbench0 and their frames and load), behind a fault-injecting interface installed
// as the shared connection before any manager takes it. Each test runs in a process
// of its own, so the process-wide managers start empty; a process that runs several
// tests (a filter given by hand) moves the shared connection to each test's database.
class TeachDbTest : public TempRootTest {
 protected:
  void SetUp() override;

  // Runs SQL on the database directly (seeding, inspection); fails the test on error.
  void Exec(const std::string& sql);
  // First column of the first row as text ("<none>" when there is no row).
  std::string Text(const std::string& sql);
  int Count(const std::string& table);
  // All rows of a table, each as its column texts joined by '|' (NULL as "<null>").
  std::vector<std::string> Rows(const std::string& table, const std::string& order = "id");

  // Runs `change` with its N-th statement failing, for N = 1, 2, ... until it succeeds.
  // After every failure, `change` must have returned failure (checked by the caller's
  // `failed`) and the tables given must hold exactly what they held before.
  void ForEachFailingStatement(const std::vector<std::string>& tables, const std::function<bool()>& change);

  boost::shared_ptr<FaultInjectingDB> m_db;
};

}  // namespace test
}  // namespace varnos
