/*
 * SetUp readies the database, then the seeded root, but starts no controller, so a test can call
 * Store() first.
 */
#include "support/controller_db_test.h"

#include <sys/resource.h>

namespace varnos {
namespace test {

void ControllerDbTest::SetUp() {
  TeachDbTest::SetUp();
  struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  m_process.reset(new ControllerProcess(m_temp_root.Root(), m_temp_root.WorkDir()));
  ASSERT_TRUE(m_process->Seed());
}

void ControllerDbTest::Store(const std::string& table, const std::string& name, const std::string& value) {
  Exec("update " + table + " set value = '[ " + value + " ]\n' where name = '" + name + "';");
  // An update that matches no row is no SQL error; the count shows that exactly one row has this
  // name.
  ASSERT_EQ(Text("select count(*) from " + table + " where name = '" + name + "';"), "1") << name;
}

}  // namespace test
}  // namespace varnos
