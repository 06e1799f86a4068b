// The codes raised by the safety PLC, digital I/O, gateway and serial managers are in the
// default alarm table with their levels (the alarm intake drops unknown codes).
#include <gtest/gtest.h>

#include "support/teach_db_fixture.h"

namespace {

class FieldBusAlarmCodesTest : public varnos::test::TeachDbTest {};

TEST_F(FieldBusAlarmCodesTest, EveryCodeHasItsLevel) {
  struct Code {
    const char* code;
    const char* level;
  };
  for (const Code& c : {Code{"10084", "3"}, Code{"13013", "1"}, Code{"13014", "1"}, Code{"13055", "1"},
                        Code{"13056", "1"}, Code{"14000", "1"}, Code{"15000", "1"}, Code{"41509", "3"},
                        Code{"41510", "3"}, Code{"50051", "1"}}) {
    EXPECT_EQ(Text(std::string("SELECT level FROM log_content_t WHERE id = '") + c.code + "'"), c.level) << c.code;
  }
}

}  // namespace
