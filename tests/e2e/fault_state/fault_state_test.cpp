// The controller program in its fault state (robot state 5), by each of its causes: a
// damaged database without a usable backup (10071), the default robot parameter set
// (70001), a network description the bus cannot use (38004) and a bus that loses a drive
// while the controller runs (38016). Every way in from outside that could switch the
// motors on, leave the state or start a program is tried in turn, each with the client a
// plant would use: the pendant, the text commands of a stored server socket, the SDK,
// system inputs on the Modbus slave (driven by a pymodbus master) and the static motion
// task at start. Each is refused with its own error, and an alarm clear or an
// emergency-stop reset answers that nothing was done; the state stays 5, the cause's alarm
// stays the pendant's current alarm and the arm does not move.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "database/dao/db_manager.h"
#include "support/bus_cell.h"
#include "support/damaged_db.h"
#include "support/peer_process.h"
#include "support/pendant_client.h"
#include "support/process.h"
#include "support/program_rig.h"
#include "support/tcp_text_peer.h"
#include "support/test_paths.h"
#include "support/wait.h"
#include "util/path/fixed_path.h"

namespace {

using std::chrono::milliseconds;
using varnos::test::PeerProcess;
using varnos::test::PendantFrame;
using varnos::test::WaitFor;
using varnos::test::WaitUntil;

constexpr uint16_t kAck = 29, kErr = 30;
constexpr int kFault = 5;
constexpr int kWaitingForConfirmation = 2;  // control mode after the key switch went to automatic
constexpr int kAnswerMs = 20000;

enum class Cause { kDamagedDatabase, kDefaultParameters, kBrokenNetworkDescription, kBusLost };

struct CauseCase {
  Cause cause;
  const char* name;
  const char* alarm;  // the alarm that put the robot in its fault state
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

const CauseCase kCauses[] = {
    {Cause::kDamagedDatabase, "DamagedDatabase", "10071"},
    {Cause::kDefaultParameters, "DefaultParameters", "70001"},
    {Cause::kBrokenNetworkDescription, "BrokenNetworkDescription", "38004"},
    {Cause::kBusLost, "BusLost", "38016"},
};

// System inputs on coils of the controller's Modbus slave: (function, coil). The
// functions that power the drives or start a program.
struct SystemInput {
  int function;
  int coil;
  const char* what;
};
const SystemInput kSystemInputs[] = {
    {0, 0, "servo connection"},
    {1, 1, "motors on"},
    {3, 2, "program start"},
    {8, 3, "motors on and start from main"},
    {10, 4, "motors on and resume program"},
};
constexpr int kSystemInputCount = 13;

class FaultStateTest : public varnos::test::BusCellTest, public ::testing::WithParamInterface<CauseCase> {
 protected:
  void SetUp() override {
    BusCellTest::SetUp();
    ServeSdkOnAFreePort();
    // A server socket in the database, served from start-up; the Modbus slave, and
    // system inputs on its coils.
    StorePlantSocket(varnos::test::FreeTcpPort());
    StoreModbusSlave(varnos::test::FreeTcpPort());
    std::vector<std::string> enable(kSystemInputCount, "false"), mapped(kSystemInputCount, "\"\"");
    int id = 1;
    for (const SystemInput& input : kSystemInputs) {
      const std::string name = "si_" + std::to_string(input.function);
      Exec("insert into signal_content_t (id, name, signalType, physicalBoard, startMappingAddr, endMappingAddr) "
           "values (" + std::to_string(id++) + ", '" + name + "', 0, -3, " + std::to_string(input.coil) + ", " +
           std::to_string(input.coil) + ");");
      enable[input.function] = "true";
      mapped[input.function] = "\"" + name + "\"";
    }
    Store("system_io_params_t", "SYS_INPUT_SIG_ENABLE", Joined(enable));
    Store("system_io_params_t", "SYS_INPUT_SIG_MAPPED", Joined(mapped));
    // A static motion task whose program moves the arm once started.
    const std::string dir = varnos::test::WriteProject(
        "fault_move", {"  MoveAbsJ goal, vmove, zfine, tool0"},
        {"  CONST jointtarget goal = j:{10,-10,20,0,0,0}", "  speed vmove = v:{50,500,100,10,20}",
         "  zone zfine = s:{0,0}"});
    ASSERT_NO_FATAL_FAILURE(varnos::test::AddStaticMotionTask(32, "fault_move", dir));
  }

  // Puts the cause in place and starts the controller; true once the robot is in its
  // fault state with the pendant connected.
  bool StartInFault(Cause cause) {
    bool simulation = true;
    switch (cause) {
      case Cause::kDamagedDatabase:
        rc::db::DBManager::GetInstance()->GetRobVarDBInterface()->CloseDB();
        if (!varnos::test::DamageTablePage(rc::db::DBManager::DatabasePath(), "frame_t")) return false;
        break;
      case Cause::kDefaultParameters:
        boost::filesystem::remove_all(m_temp_root.Path(util::path::kRobotModelDir));
        break;
      case Cause::kBrokenNetworkDescription:
        std::ofstream(m_temp_root.WorkDir() + "/dev_eni.xml", std::ios::trunc) << "<EtherCATConfig><Config>";
        simulation = false;
        break;
      case Cause::kBusLost:
        // The safety PLC watches the cell's circuits, all closed, and the key switch is on
        // automatic.
        Store("io_params_t", "SAFE_PLC_ENABLE", "true");
        if (!StartOnTheBus(varnos::test::bus_cell::kCellClosed | varnos::test::bus_cell::kKeyAuto)) return false;
        break;
    }
    if (cause != Cause::kBusLost && !m_process->Start({}, simulation)) return false;
    if (!m_pendant.Connect(m_hmi_port) || Ask(156) != kAck) return false;
    // Automatic mode confirmed on the pendant; then a drive leaves the bus.
    if (cause == Cause::kBusLost &&
        (!WaitUntil([&] { return ControlMode() == kWaitingForConfirmation; }, 30.0) || Ask(38, 1) != kAck ||
         RobotState() == kFault || !Window().SetMissing(varnos::test::bus_cell::kFirstDrive, true))) {
      return false;
    }
    return WaitUntil([&] { return RobotState() == kFault; }, 30.0);
  }

  // The reply to a pendant request (its id 0 when none came).
  PendantFrame Request(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    PendantFrame reply;
    if (!m_pendant.Request(id, arg, payload) || !m_pendant.Reply(reply, kAnswerMs)) reply.id = 0;
    return reply;
  }
  uint16_t Ask(uint16_t id, uint16_t arg = 0, const std::string& payload = std::string()) {
    return Request(id, arg, payload).id;
  }
  int RobotState() { return SystemState(0); }
  int ControlMode() { return SystemState(4); }
  int SystemState(uint16_t which) {
    const PendantFrame reply = Request(7, which);
    int32_t value = -1;
    if (reply.id == 7 && reply.data.size() == sizeof value) std::memcpy(&value, reply.data.data(), sizeof value);
    return value;
  }
  // The current alarm as the pendant reads it ("code$source$argument", empty for none).
  std::string CurrentAlarm() {
    const PendantFrame reply = Request(7, 2);
    return reply.id == 7 ? reply.data : "<no reply>";
  }
  // The measured robot joints of the pendant's position record.
  std::vector<double> Joints() {
    const PendantFrame reply = Request(9);
    std::vector<double> joints(6, -1.0e9);
    if (reply.id == 9 && reply.data.size() == 196) std::memcpy(joints.data(), reply.data.data(), 6 * sizeof(double));
    return joints;
  }
  static std::string Int32(int32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

  // A rising edge on a coil of the Modbus slave, then the coil back to 0.
  bool Pulse(int coil) { return WriteCoil(coil, 1) && WriteCoil(coil, 0); }
};

TEST_P(FaultStateTest, EveryPathIsRefusedAndTheStateHolds) {
  const std::string missing = varnos::test::MissingPythonModule("pymodbus.client", "python3-pymodbus");
  ASSERT_TRUE(missing.empty()) << missing;
  const CauseCase& c = GetParam();
  ASSERT_TRUE(StartInFault(c.cause)) << m_process->Log();
  const std::string cause = std::string(c.alarm) + "$";
  EXPECT_EQ(CurrentAlarm().compare(0, cause.size(), cause), 0) << CurrentAlarm();
  const std::vector<double> joints = Joints();
  ASSERT_NE(joints[0], -1.0e9);

  // Each path in turn; after each the robot is still in its fault state.
  struct Path {
    std::string what;
    std::function<void()> attempt;
  };
  const std::vector<Path> paths = {
      {"pendant: alarm clear", [&] { EXPECT_EQ(Ask(39, 0, Int32(1)), kErr); }},
      {"pendant: manual mode", [&] { EXPECT_EQ(Ask(38, 0), kErr); }},
      {"pendant: automatic mode", [&] { EXPECT_EQ(Ask(38, 1), kErr); }},
      {"pendant: motors on", [&] { EXPECT_EQ(Ask(17), kErr); }},
      {"pendant: emergency-stop reset", [&] { EXPECT_EQ(Ask(280), kErr); }},
      {"pendant: jog", [&] {
         EXPECT_EQ(Ask(21, 0, Int32(1)), kErr);
         Ask(22);
       }},
      {"pendant: to a posture", [&] { EXPECT_EQ(Ask(207, 0), kErr); }},
      {"pendant: pointer to main and start", [&] {
         Ask(144);
         EXPECT_EQ(Ask(26), kErr);
       }},
      {"socket: motor_on", [&] { EXPECT_EQ(Command("motor_on"), "false"); }},
      {"socket: start", [&] { EXPECT_EQ(Command("start"), "false"); }},
      {"socket: clear_alarm", [&] { EXPECT_EQ(Command("clear_alarm"), "false"); }},
      {"socket: estop_reset", [&] { EXPECT_EQ(Command("estop_reset"), "false"); }},
      {"sdk: motors on, program start, clear alarm", [&] {
         const varnos::test::RunResult r = varnos::test::RunProgram(
             varnos::test::kSystemPython, {std::string(VARNOS_TEST_SOURCE_DIR) + "/support/sdk_client.py",
                                           std::to_string(m_sdk_port), "refused:1,6,3"});
         EXPECT_EQ(r.status, 0) << r.output;
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    path.attempt();
    EXPECT_EQ(RobotState(), kFault);
  }
  for (const SystemInput& input : kSystemInputs) {
    SCOPED_TRACE(std::string("system input: ") + input.what);
    ASSERT_TRUE(Pulse(input.coil)) << m_modbus.Output();
    const std::string refused = "System input [" + std::to_string(input.function) + "] refused";
    EXPECT_TRUE(WaitUntil([&] { return m_process->LogCount(refused) == 1 || RobotState() != kFault; }, 30.0));
    EXPECT_EQ(RobotState(), kFault);
  }

  EXPECT_EQ(Joints(), joints) << "the arm moved";
  EXPECT_EQ(CurrentAlarm().compare(0, cause.size(), cause), 0) << CurrentAlarm();
  EXPECT_EQ(m_process->LogCount("Static motion task fault_move started"), 0);
  EXPECT_TRUE(m_process->CoreDumps().empty());
}

INSTANTIATE_TEST_SUITE_P(Causes, FaultStateTest, ::testing::ValuesIn(kCauses),
                         [](const ::testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

}  // namespace
