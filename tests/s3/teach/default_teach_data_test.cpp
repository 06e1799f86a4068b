/*
 * Pins down the rows of a freshly created teach database, on which the ids and counts expected by
 * other tests rest.
 */
#include <gtest/gtest.h>

#include "support/teach_db_fixture.h"

namespace {

using varnos::test::TeachDbTest;

TEST_F(TeachDbTest, DefaultDatabaseHoldsTheDefaultToolWorkObjectAndUserFrame) {
  EXPECT_EQ(std::vector<std::string>{"1|tool0|true|1|1"}, Rows("tool_t"));
  EXPECT_EQ(std::vector<std::string>{"1|load0|0|0|0|0|0|0|0|1|0|0|0|0|0|0"}, Rows("load_t"));
  EXPECT_EQ(std::vector<std::string>{"1|wobj0|false|false||1|2"}, Rows("wobj_t"));
  EXPECT_EQ(std::vector<std::string>{"1|workbench0|3"}, Rows("workbench_t"));
  EXPECT_EQ(3, Count("frame_t"));
  EXPECT_EQ(0, Count("conveyors_params_t"));
  // New rows continue after the default ones.
  EXPECT_EQ("3", Text("select seq from sqlite_sequence where name='frame_t';"));
  // SQLite keeps the highest id given out per table here, so the next tool gets id 2, just as the
  // next frame gets 4.
  EXPECT_EQ("1", Text("select seq from sqlite_sequence where name='tool_t';"));
  EXPECT_TRUE(m_db->TestTableExist("conveyors_params_t"));
}

}  // namespace
