// Pendant writes the started controller refuses, and what it keeps when it refuses them:
// its raw system-variable write (41) of a value that is no number into every real system
// variable, and its choice of the tool and work object in use (19) of one the robot does not
// have. The pendant client of the tests is written from the wire tables; the database is
// read with the sqlcipher shell, before, after and after a restart.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/logic/tool_manager.h"
#include "database/manager/default_database.h"
#include "network/hmi_protocol.h"
#include "pendant_process.h"
#include "support/sqlcipher_shell.h"

namespace {


constexpr uint16_t kAck = hmi::HMI_ACK, kErr = hmi::HMI_ERR;
constexpr size_t kNameField = 80;  // the variable's name, then its 32-bit index, then the value

using varnos::test::Bytes;
using varnos::test::Stored;

// Every system variable whose value holds reals, as the database lists them; a pose holds
// seven reals.
struct RealVariable {
  std::string name;
  bool pose;
};

std::vector<RealVariable> RealVariables() {
  std::stringstream rows(Stored(
      "SELECT name, mem_type = 28 FROM global_variables_t WHERE type = 2 OR (type = 5 AND mem_type IN (2, 28)) "
      "ORDER BY id;"));
  std::vector<RealVariable> out;
  std::string line;
  while (std::getline(rows, line)) {
    const size_t bar = line.find('|');
    out.push_back({line.substr(0, bar), line.substr(bar + 1) == "1"});
  }
  return out;
}

std::string Request(const std::string& name, int32_t index, const std::string& value) {
  std::string payload(kNameField, '\0');
  name.copy(&payload[0], kNameField - 1);
  return payload + Bytes(index) + value;
}

class RefusedWritesTest : public varnos::test::PendantProcessTest {
 protected:
  // The value image 40 reads of the variable (element `index`, -1 the whole array).
  std::string InUse(const std::string& name, int32_t index) {
    std::string data;
    EXPECT_EQ(Ask(40, 0, Request(name, index, ""), &data), 40) << name;
    return data;
  }
};

// 41 with a NaN or an infinity into every real system variable, in both of its forms (arg
// 1 stores, arg 0 writes the value in use only) and for a scalar, the first and the last
// element and the whole array: each is refused with HMI_ERR and the value in use and the
// stored row stay; the next start loads every variable (no 10079 "does not parse", no fault
// state). Before, each was acknowledged, in use at once, and a stored one put the next start
// into its fault state with the variable's default.
TEST_F(RefusedWritesTest, NoRealSystemVariableTakesAValueThatIsNoNumber) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<RealVariable> variables = RealVariables();
  ASSERT_GE(variables.size(), 10u) << "the default database's real system variables";
  const std::string kRows = "SELECT name || '=' || value FROM global_variables_t ORDER BY id;";
  const std::string before = Stored(kRows);
  int refused = 0;
  for (const RealVariable& v : variables) {
    SCOPED_TRACE(v.name);
    const size_t element = v.pose ? 7 * sizeof(double) : sizeof(double);
    const std::string whole = InUse(v.name, -1);
    ASSERT_TRUE(!whole.empty() && whole.size() % element == 0) << "the value image, " << whole.size() << " bytes";
    const int count = static_cast<int>(whole.size() / element);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) {
      SCOPED_TRACE(bad);
      std::vector<int32_t> indexes = {0};
      if (count > 1) indexes = {0, count - 1, -1};
      for (int32_t index : indexes) {
        // The value image with `bad` in the element's first real (every element's, for -1).
        std::string image = index == -1 ? whole : whole.substr(element * static_cast<size_t>(index), element);
        for (size_t at = 0; at < image.size(); at += element) std::memcpy(&image[at], &bad, sizeof bad);
        for (uint16_t store : {0, 1}) {
          EXPECT_EQ(Ask(41, store, Request(v.name, index, image)), kErr) << "index " << index << ", arg " << store;
          ++refused;
        }
        EXPECT_EQ(InUse(v.name, -1), whole) << "in use after index " << index;
      }
    }
  }
  EXPECT_EQ(Stored(kRows), before) << "a refused value was stored";
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(m_process->LogCount("does not parse"), 0) << m_process->Log();
  EXPECT_EQ(m_process->LogCount("Alarm recv, Code[10079]"), 0);
  EXPECT_NE(m_pendant.SystemState(0), 5) << "the fault state";
  for (const RealVariable& v : variables) EXPECT_EQ(InUse(v.name, -1).size() > 0, true) << v.name;
  std::cout << refused << " writes refused over " << variables.size() << " variables\n";
  // A number is taken and stored as before.
  const double resolution = 0.125;
  EXPECT_EQ(Ask(41, 1, Request("PATH_RESOLUTION", 0, Bytes(resolution))), kAck);
  EXPECT_EQ(InUse("PATH_RESOLUTION", 0), Bytes(resolution));
  EXPECT_EQ(Stored("SELECT replace(replace(value, ' ', ''), char(10), '') FROM global_variables_t WHERE name = "
                   "'PATH_RESOLUTION';"),
            "[0.125]\n");
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// 19 choosing a tool or a work object the robot does not have is refused, and nothing is
// stored: the table is the same before and after, also after a restart, and the robot keeps
// the one it had. Before, each refused id was stored first (14 of 14).
TEST_F(RefusedWritesTest, ARefusedToolOrWorkObjectIsNotStored) {
  Tool spare;  // a tool to take at the end
  std::strcpy(spare.name, "spare");
  ASSERT_EQ(ToolManager::GetInstance()->AddTool(spare, 7), 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string kRows =
      "SELECT name || '=' || replace(replace(value, ' ', ''), char(10), '') FROM global_variables_t WHERE name IN "
      "('TOOL_ID', 'WOBJ_ID') ORDER BY name;";
  const std::string before = Stored(kRows);
  const std::string in_use = InUse("TOOL_ID", 0) + InUse("WOBJ_ID", 0);
  int refused = 0;
  for (uint16_t arg : {0, 1}) {
    for (int32_t id : {0, -1, 2, 99, 65536, INT_MIN, INT_MAX}) {
      SCOPED_TRACE(std::string(arg == 0 ? "tool " : "work object ") + std::to_string(id));
      EXPECT_EQ(Ask(19, arg, Bytes(id)), kErr);
      EXPECT_EQ(Stored(kRows), before);
      ++refused;
    }
  }
  EXPECT_EQ(refused, 14);
  EXPECT_EQ(InUse("TOOL_ID", 0) + InUse("WOBJ_ID", 0), in_use);
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_EQ(Stored(kRows), before);
  EXPECT_EQ(m_process->LogCount("not loaded: tool"), 0) << "the start found a stored tool it did not have";
  EXPECT_EQ(m_process->LogCount("not loaded: work object"), 0);
  // One the robot has is taken and stored.
  EXPECT_EQ(before, "TOOL_ID=[1]\nWOBJ_ID=[1]\n");
  EXPECT_EQ(Ask(19, 0, Bytes(int32_t{7})), kAck);
  EXPECT_EQ(Stored(kRows), "TOOL_ID=[7]\nWOBJ_ID=[1]\n");
  m_pendant.Close();
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
