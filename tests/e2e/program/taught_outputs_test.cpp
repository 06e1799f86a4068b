// Outputs of the language's routines into taught data (a tool and a work object of the
// teach data, and their frame members) and into parts of PERS variables, in the started
// controller: programs loaded and run from the pendant (its client written from the wire
// tables), each value read back by the program's next line, in the database (with the
// sqlcipher shell) or the module, and once more after a restart.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol_record_struct.h"
#include "database/logic/tool_manager.h"
#include "database/logic/wobj_manager.h"
#include "database/manager/default_database.h"
#include "network/hmi_protocol.h"
#include "support/controller_process.h"
#include "support/pendant_client.h"
#include "support/program_rig.h"
#include "support/sqlcipher_shell.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::ReadText;
using varnos::test::StoredLiterals;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = hmi::HMI_ACK;
constexpr int kMotorsOn = 2, kProgramRunning = 1;
constexpr int kGoldId = 5, kWob2Id = 5;
const double kHalf = std::sqrt(0.5);

// The frame of a tool (tool_t) or work object (wobj_t) of that name as the database holds
// it: x, y, z, q1 .. q4.
std::vector<double> StoredFrame(const std::string& table, const std::string& name) {
  const std::string column = table == "tool_t" ? "frame_id" : "oframe_id";
  std::string out;
  EXPECT_TRUE(varnos::test::RunControllerSql("SELECT x || ' ' || y || ' ' || z || ' ' || q1 || ' ' || q2 || ' ' || q3 "
                                             "|| ' ' || q4 FROM frame_t WHERE id = (SELECT " +
                                                 column + " FROM " + table + " WHERE name = '" + name + "');",
                                             &out));
  std::stringstream values(out);
  std::vector<double> frame;
  double v = 0;
  while (values >> v) frame.push_back(v);
  return frame;
}

// A literal of the module as a number: NaN for one that is none (a NaN's or an infinity's
// form, a missing value).
double Real(const std::vector<std::string>& literals) {
  if (literals.empty()) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(literals[0].c_str(), &end);
  return end != literals[0].c_str() && *end == '\0' ? v : std::nan("");
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
}

// Every case's project: the line under test runs on the first run only; the line after
// it marks that the program went on, and the read-back line reads a value on every run.
const std::vector<std::string> kDeclarations = {
    "  PERS int runs = 0",
    "  PERS int after = 0",
    "  PERS double seen = 0",
    "  PERS double preals[4] = {5, 5, 5, 5}",
    "  PERS robtarget ptarget = p:{{0,0,0},{1,0,0,0}}",
    "  PERS pose ppose = PE:{{0,0,0},{1,0,0,0}}",
    "  int r"};

struct Case {
  const char* name;
  const char* line;      // the call under test
  const char* code;      // its alarm, empty when it is taken
  const char* read;      // read back into `seen` on the next line, and after the restart
  double seen;           // what it reads
  std::vector<const char*> preals;  // the module's preals afterwards (literal texts)
};

class TaughtOutputsTest : public varnos::test::ControllerProcessTest {
 protected:
  void SetUp() override {
    ControllerProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(UseFreePorts());
    ASSERT_TRUE(rc::db::CreateControllerDBIfMissing());
    // The taught tool and work object the programs write.
    Tool gold;
    std::strcpy(gold.name, "gold");
    gold.load.mass = 1;
    ASSERT_EQ(ToolManager::GetInstance()->AddTool(gold, kGoldId), 0);
    Wobj wob2;
    std::strcpy(wob2.name, "wob2");
    wob2.wb_id = 1;
    ASSERT_EQ(WobjManager::GetInstance()->AddWobj(wob2, kWob2Id), 0);
  }
  // Started, in automatic mode, the motors on and programs run once.
  void Start() {
    ASSERT_TRUE(m_process->Start()) << m_process->Log();
    ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
    ASSERT_TRUE(m_pendant.SystemState(4) == 1 || m_pendant.Ask(38, 1) == kAck);
    ASSERT_EQ(m_pendant.Ask(23, 2, std::string(4, '\0')), kAck);
    ASSERT_EQ(m_pendant.Ask(17), kAck);
    ASSERT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOn; }, 20.0));
  }
  void Stop() {
    m_pendant.Close();
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();
  }
  // Loads the project, runs it from main until it is no longer running, and answers
  // whether it raised `code` (empty: whether it ran to its end with no alarm of 41003).
  void Run(const std::string& dir, int run, const std::string& code) {
    const std::string module = dir + "/main.mod";
    const std::string alarm = "Alarm recv, Code[" + (code.empty() ? std::string("41003") : code) + "]";
    const int alarms = m_process->LogCount(alarm);
    ASSERT_EQ(m_pendant.Ask(25, 0, dir), kAck) << dir;
    ASSERT_TRUE(WaitUntil([&] { return m_pendant.Ask(144) == kAck; }, 10.0)) << "pointer to main";
    ASSERT_EQ(m_pendant.Ask(26), kAck) << "start\n" << m_process->Log();
    // A run has ended once its runs are in the module (written back at its end or stop)
    // and the program no longer runs.
    ASSERT_TRUE(WaitUntil(
        [&] { return varnos::test::StoredInt(module, "runs") == run && m_pendant.SystemState(1) != kProgramRunning; },
        30.0))
        << ReadText(module) << m_process->Log();
    if (code.empty()) {
      EXPECT_EQ(m_process->LogCount(alarm), alarms) << "refused";
    } else {
      EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(alarm) == alarms + 1; }, 10.0)) << "not refused";
      // The alarm, once it is the current error (the system monitor takes it in its next
      // cycle), cleared; then the motors on.
      std::string current;
      const auto shown = [&] { return m_pendant.Ask(7, 2, std::string(), &current) == 7; };
      EXPECT_TRUE(WaitUntil([&] { return shown() && !current.empty(); }, 10.0)) << "the current error";
      EXPECT_TRUE(WaitUntil([&] { return m_pendant.Ask(39, 0, std::string("\x01\0\0\0", 4)) == kAck && shown() &&
                                         current.empty(); },
                            10.0))
          << "alarm cleared";
      EXPECT_TRUE(WaitUntil([&] { return m_pendant.SystemState(0) == kMotorsOn || m_pendant.Ask(17) == kAck; }, 10.0));
    }
  }

  varnos::test::PendantClient m_pendant;
};

}  // namespace

// Every routine with real outputs (EulerToQuaternion, QuaternionToEuler; the others write
// ints, bools or whole targets, which no taught frame holds) into a taught tool, a taught
// work object and parts of PERS variables. A taken output is what the next line reads, what
// the database (or the module) holds and what the tool in use is after a restart. A NaN or
// an infinity into the taught data is refused at its line with 41003 and every output of
// the call keeps its value; into a PERS variable it is kept, as the language keeps it.
TEST_F(TaughtOutputsTest, RoutineOutputsIntoTaughtDataAreStoredAndKeptOverARestart) {
  const Case cases[] = {
      {"tool_quaternion", "r = EulerToQuaternion(xyz, 0, 0, 90, gold.Q1, gold.Q2, gold.Q3, gold.Q4)", "", "gold.Q4",
       kHalf, {"5", "5", "5", "5"}},
      {"tool_tcp", "r = QuaternionToEuler(xyz, 0.7071067811865476, 0, 0, 0.7071067811865476, gold.X, gold.Y, gold.Z)",
       "", "gold.Z", 90, {"5", "5", "5", "5"}},
      {"wobj_quaternion", "r = EulerToQuaternion(xyz, 0, 90, 0, wob2.Q1, wob2.Q2, wob2.Q3, wob2.Q4)", "", "wob2.Q3",
       kHalf, {"5", "5", "5", "5"}},
      {"wobj_origin", "r = QuaternionToEuler(xyz, 0.7071067811865476, 0.7071067811865476, 0, 0, wob2.X, wob2.Y, wob2.Z)",
       "", "wob2.X", 90, {"5", "5", "5", "5"}},
      {"pers_parts", "r = EulerToQuaternion(xyz, 0, 0, 90, preals[2], ptarget.Q2, ppose.Q3, preals[4])", "",
       "preals[4]", kHalf, {"5", "0.7071067811865476", "5", "0.7071067811865476"}},
      {"tool_infinite", "r = EulerToQuaternion(xyz, 1e999, 0, 0, gold.Q1, gold.Q2, gold.Q3, gold.Q4)", "41003",
       "gold.Q4", kHalf, {"5", "5", "5", "5"}},
      {"wobj_nan", "r = EulerToQuaternion(xyz, 0, 0, 1e999 - 1e999, preals[1], wob2.Q2, preals[3], preals[4])", "41003",
       "wob2.Q2", 0, {"5", "5", "5", "5"}},
      {"pers_nan", "r = EulerToQuaternion(xyz, 1e999, 0, 0, preals[1], ptarget.Q2, ppose.Q3, preals[4])", "",
       "ptarget.Q4", 0, {"(1e999-1e999)", "5", "5", "(1e999-1e999)"}},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<std::string> dirs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dirs.push_back(varnos::test::WriteProject(
        c.name,
        {"  runs = runs + 1", "  IF (runs == 1)", std::string("    ") + c.line, "  ENDIF", "  after = 1",
         std::string("  seen = ") + c.read},
        kDeclarations));
    ASSERT_NO_FATAL_FAILURE(Run(dirs.back(), 1, c.code));
    const std::string module = dirs.back() + "/main.mod";
    EXPECT_EQ(varnos::test::StoredInt(module, "after"), *c.code ? 0 : 1) << ReadText(module);
    if (!*c.code) ExpectNear({Real(StoredLiterals(module, "seen"))}, {c.seen}, "read on the next line");
    std::vector<std::string> preals = StoredLiterals(module, "preals");
    EXPECT_EQ(preals.size(), c.preals.size()) << ReadText(module);
    for (size_t i = 0; i < preals.size() && i < c.preals.size(); ++i) {
      const std::string want = c.preals[i];
      if (want.find("1e999") != std::string::npos) {
        EXPECT_NE(preals[i].find("1e999-1e999"), std::string::npos) << "preals " << i << ": " << preals[i];
      } else {
        EXPECT_NEAR(Real({preals[i]}), std::stod(want), 1e-9) << "preals " << i;
      }
    }
  }
  // What the taken calls wrote, and no refused one, is in the database.
  const std::vector<double> gold = {0, 0, 90, kHalf, 0, 0, kHalf}, wob2 = {90, 0, 0, kHalf, 0, kHalf, 0};
  ExpectNear(StoredFrame("tool_t", "gold"), gold, "gold in the database");
  ExpectNear(StoredFrame("wobj_t", "wob2"), wob2, "wob2 in the database");

  // After a restart the tool and work object in use are the stored ones, and every module
  // loads again: each project reads its value once more.
  ASSERT_NO_FATAL_FAILURE(Stop());
  ExpectNear(StoredFrame("tool_t", "gold"), gold, "gold after the stop");
  ASSERT_NO_FATAL_FAILURE(Start());
  for (size_t k = 0; k < dirs.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_NO_FATAL_FAILURE(Run(dirs[k], 2, ""));
    const std::string module = dirs[k] + "/main.mod";
    EXPECT_EQ(varnos::test::StoredInt(module, "after"), 1) << ReadText(module);
    ExpectNear({Real(StoredLiterals(module, "seen"))}, {cases[k].seen}, "read after the restart");
  }
  ASSERT_NO_FATAL_FAILURE(Stop());
  EXPECT_TRUE(m_process->CoreDumps().empty());
}
