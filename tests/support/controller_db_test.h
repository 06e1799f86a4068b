#pragma once

// A test of the controller program whose settings are stored in the database before it
// starts, as the pendant stores them: the default database of TeachDbTest, no core
// files, the root seeded and `m_process` ready to start.

#include <memory>
#include <string>

#include "support/controller_process.h"
#include "support/teach_db_fixture.h"

namespace varnos {
namespace test {

class ControllerDbTest : public TeachDbTest {
 protected:
  void SetUp() override;
  void TearDown() override { m_process.reset(); }

  // Stores a system variable of `table` as a save writes it (a JSON array).
  void Store(const std::string& table, const std::string& name, const std::string& value);

  std::unique_ptr<ControllerProcess> m_process;
};

}  // namespace test
}  // namespace varnos
