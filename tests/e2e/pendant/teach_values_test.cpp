// Teach values that the running controller must keep meaning what they say, set by the
// pendant client of the tests (written from the wire tables) and read back from the
// database with the sqlcipher shell: a frame, a load or a TCP that is not a number is
// refused by every pendant setter and nothing is stored; and the gravity set is the one in
// use after any number of restarts, in either installation mode.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/logic/conveyor_para_manager.h"
#include "database/manager/default_database.h"
#include "network/hmi_protocol.h"
#include "pendant_process.h"
#include "support/sqlcipher_shell.h"

namespace {

using varnos::test::RunControllerSql;

constexpr uint16_t kAck = hmi::HMI_ACK, kErr = hmi::HMI_ERR;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using varnos::test::Bytes;
using varnos::test::Stored;

// The frame, load and teach rows of the default database, as the shell reads them.
std::string TeachRows() {
  return Stored(
      "SELECT * FROM frame_t; SELECT * FROM load_t; SELECT * FROM tool_t; SELECT * FROM wobj_t; "
      "SELECT * FROM workbench_t; SELECT * FROM conveyors_params_t; "
      "SELECT value FROM global_variables_t WHERE name = 'ROB_BASE_FRAME';");
}

class PendantTeachValues : public varnos::test::PendantProcessTest {
 protected:
  // The gravity direction the pendant reads (148: 1 when z is not negative).
  int32_t Direction() {
    std::string data;
    int32_t direction = -1;
    if (Ask(148, 0, "", &data) == 148 && data.size() == sizeof direction) std::memcpy(&direction, data.data(), 4);
    return direction;
  }
  std::vector<double> Vector() {
    std::string data;
    std::vector<double> g(3, kNaN);
    if (Ask(239, 0, "", &data) == 239 && data.size() == 3 * sizeof(double)) std::memcpy(g.data(), data.data(), 24);
    return g;
  }
};

TEST_F(PendantTeachValues, AFrameLoadOrTcpThatIsNoNumberIsRefusedAndNothingIsStored) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ConveyorPara belt;
  std::strcpy(belt.name, "belt");
  std::string reply;
  ASSERT_EQ(Ask(160, 0, Bytes(belt), &reply), 160) << "a conveyor to change";
  int32_t belt_id = 0;
  std::memcpy(&belt_id, reply.data(), sizeof belt_id);
  belt.id = belt_id;
  ASSERT_EQ(Stored("SELECT conveyor_base_frame_id || ',' || conveyor_user_frame_id FROM conveyors_params_t;"),
            "4,5\n");
  belt.base_frame.id = 4;
  belt.user_frame.id = 5;

  Tool tool;
  tool.id = 1;
  std::strcpy(tool.name, "tool0");
  tool.frame.id = 1;
  tool.load.id = 1;
  Wobj wobj;
  wobj.id = 1;
  std::strcpy(wobj.name, "wobj0");
  wobj.frame.id = 2;
  wobj.wb_id = 1;
  UserFrame user;
  user.id = 1;
  std::strcpy(user.name, "workbench0");
  user.frame.id = 3;
  CFrame base;

  const std::string before = TeachRows();
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    Tool t = tool;
    t.frame.x = bad;  // the TCP
    EXPECT_EQ(Ask(54, 0, Bytes(t)), kErr) << "tool TCP";
    t = tool;
    t.frame.q3 = bad;
    EXPECT_EQ(Ask(54, 0, Bytes(t)), kErr) << "tool orientation";
    t = tool;
    t.load.mass = bad;
    EXPECT_EQ(Ask(54, 0, Bytes(t)), kErr) << "tool load";
    t = tool;
    t.id = 2;
    t.load.cog.z = bad;
    EXPECT_EQ(Ask(54, 0, Bytes(t)), kErr) << "a new tool";
    Wobj w = wobj;
    w.frame.y = bad;
    EXPECT_EQ(Ask(55, 0, Bytes(w)), kErr) << "work object";
    UserFrame u = user;
    u.frame.z = bad;
    EXPECT_EQ(Ask(53, 0, Bytes(u)), kErr) << "user frame";
    CFrame b = base;
    b.q1 = bad;
    EXPECT_EQ(Ask(244, 0, Bytes(b)), kErr) << "base frame";
    ConveyorPara c = belt;
    c.user_frame.x = bad;
    EXPECT_EQ(Ask(160, 2, Bytes(c)), kErr) << "conveyor";
  }
  EXPECT_EQ(TeachRows(), before) << "a refused value was stored";

  // The same setters take numbers.
  Tool t = tool;
  t.frame.x = 12.5;
  EXPECT_EQ(Ask(54, 0, Bytes(t)), kAck);
  EXPECT_EQ(Stored("SELECT x FROM frame_t WHERE id = 1;"), "12.5\n");
  ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

// 147 sets the gravity's direction in use (1: z = +9.81), 240 the whole vector; 148 and
// 239 read it. A robot hanging downward (installation mode 0) has its stored gravity
// turned round in use: the default database's [0, 0, -9.81] reads 1 there, as it always
// has, and 0 upright.
TEST_F(PendantTeachValues, TheGravitySetIsTheGravityInUseAfterEveryRestartInEitherInstallationMode) {
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(RunControllerSql("UPDATE global_variables_t SET value = '[ " + std::to_string(mode) +
                                 " ]' WHERE name = 'INSTALLATION_MODE'; UPDATE global_variables_t SET value = "
                                 "'[ 0.0, 0.0, -9.81 ]' WHERE name = 'GRAVITY_COEFFICIENT';"));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Direction(), mode == 0 ? 1 : 0) << "what the default gravity meant";
    for (int32_t direction : {1, 0, 1}) {
      SCOPED_TRACE(direction);
      EXPECT_EQ(Ask(147, 0, Bytes(direction)), kAck);
      EXPECT_EQ(Direction(), direction);
      for (int restart = 0; restart < 2; ++restart) {
        ASSERT_NO_FATAL_FAILURE(Restart());
        EXPECT_EQ(Direction(), direction) << "after restart " << restart + 1;
      }
    }
    const double vector[3] = {0.5, -1.25, 9.5};
    EXPECT_EQ(Ask(240, 0, std::string(reinterpret_cast<const char*>(vector), sizeof vector)), kAck);
    EXPECT_EQ(Vector(), std::vector<double>(vector, vector + 3));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Vector(), std::vector<double>(vector, vector + 3)) << "after a restart";
    // The database keeps an upright robot's gravity.
    EXPECT_EQ(Stored("SELECT replace(replace(value, ' ', ''), char(10), '') FROM global_variables_t "
                     "WHERE name = 'GRAVITY_COEFFICIENT';"),
              mode == 0 ? "[-0.5,1.25,-9.5]\n" : "[0.5,-1.25,9.5]\n");
    m_pendant.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  }
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

}  // namespace
