// System outputs: the twelve controller states on their mapped digital outputs.

#include <gtest/gtest.h>

#include "compiler/symbol_table.h"
#include "compiler/system_symbol_manager.h"
#include "database/logic/collision_detection_para_manager.h"
#include "database/logic/param_set.h"

#include "support/io_monitor_fixture.h"

namespace {

using varnos::test::IoMonitorTest;

// Tests map signals first, then call Start, change fields of m_peers and run Cycle before reading
// results. Port reads the level that reached the peer, while Value reads the signal's variable.
class SystemOutputs : public IoMonitorTest {
 protected:
  // Outputs "out0".."out11" on ports 0..11, each mapped to the system output of its number.
  void MapAll() {
    for (unsigned i = 0; i < 12; ++i) {
      // Signal numbers start at 1 while ports and system outputs start at 0, so "out3" is signal 4
      // on port 3.
      AddSignal(static_cast<int>(i) + 1, "out" + std::to_string(i), IO_TYPE_DO, 1, i, i);
      MapSystemOutput(i, "out" + std::to_string(i));
    }
  }
  int Port(unsigned i) { return m_peers.digital.Outputs(i, i); }
  // Home at (10, 20, 30, 0, 0, 0) degrees with 0.5 degrees of tolerance per joint.
  void SetHome(bool enabled) {
    rc::params::SetBool(*g_system_variable_table->GetMemberPtr("OPERATIONAL_ORIGIN_ENABLE"), enabled);
    SymbolRecord* data = g_system_variable_table->GetMemberPtr("OPERATIONAL_ORIGIN_DATA");
    SymbolRecord* offset = g_system_variable_table->GetMemberPtr("OPERATIONAL_ORIGIN_OFFSET");
    for (int j = 0; j < 7; ++j) {
      // Seven entries are written whatever the arm's joint count. The first three become 10, 20
      // and 30, the rest 0.
      rc::params::SetDouble(*data, j < 3 ? 10.0 * (j + 1) : 0.0, j);
      rc::params::SetDouble(*offset, 0.5, j);
    }
    // Init comes after the writes so that it sees the new values. A failed assertion here ends
    // only this helper, and the calling test runs on.
    ASSERT_TRUE(SystemSymbolManager::Instance()->Init(false));
  }
  void SetJoints(const std::vector<double>& degrees) {
    m_peers.robot.joints.resize(degrees.size());
    // The peer holds radians: 10 degrees is stored as about 0.1745.
    for (std::size_t j = 0; j < degrees.size(); ++j) m_peers.robot.joints(j) = degrees[j] / 57.29577951308232;
  }
};

// The rows share one running monitor, so each starts from the levels the previous one left. Row 2
// inverts all seven checked outputs of row 1, which would expose an output that is written once
// and then goes stale. Rows 2 and 3 share prog_state 2 yet differ in outputs 4 and 11, so that
// state alone does not raise them.
TEST_F(SystemOutputs, StatesFollowTheControllerEveryCycle) {
  MapAll();
  Start();
  struct Case { int robot_state, prog_state, mode; bool pp_main, collision, error; std::vector<int> ports; };
  // ports: outputs 1, 2, 3, 4, 7, 9, 11
  const Case cases[] = {
      {2, 1, 1, true, false, false, {1, 1, 1, 0, 0, 0, 0}},
      {4, 2, 0, true, true, true, {0, 0, 0, 1, 1, 1, 1}},
      {1, 2, 1, false, false, false, {0, 0, 1, 0, 0, 0, 0}},
      {2, 0, 2, true, false, true, {1, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.robot_state) + "/" + std::to_string(c.prog_state));
    m_peers.robot.robot_state = c.robot_state;
    m_peers.tasks.prog_state = c.prog_state;
    m_peers.tasks.control_mode = c.mode;
    m_peers.tasks.pp_at_main = c.pp_main;
    m_peers.planner.detect_collision_flag = c.collision;
    m_peers.system_monitor.error = c.error;
    Cycle();
    const unsigned outputs[] = {1, 2, 3, 4, 7, 9, 11};
    for (int k = 0; k < 7; ++k) {
      // The port and the variable are compared separately, because a cycle has to update both.
      EXPECT_EQ(c.ports[k], Port(outputs[k])) << "output " << outputs[k];
      EXPECT_EQ(c.ports[k], Value("out" + std::to_string(outputs[k]))) << "output " << outputs[k];
    }
    // Holds in the rows with error set too: showing the error on output 9 does not notify the
    // system monitor.
    EXPECT_FALSE(m_peers.system_monitor.notified);
  }
  // Collision supervision settings, read afresh each cycle.
  CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams()->state_path = true;
  CollisionDetectionParaManager::Instance()->GetCollisionDetectionParams()->state_jog = false;
  Cycle();
  EXPECT_EQ(1, Port(5));
  EXPECT_EQ(0, Port(6));
  // Without a safety PLC output 0 is never written.
  ASSERT_TRUE(Digital("out0").SetValue(1));
  // The 1 written by hand has to survive two cycles; a cycle that wrote output 0 from the default
  // state could overwrite it.
  Cycle(2);
  EXPECT_EQ(1, Port(0));
  EXPECT_TRUE(Digital("out0").m_systemInput);
}

// The limit is 0.5 + 0.001 = 0.501 degrees on either side. Deviations of 0.5009 on the first joint
// and -0.5009 on the sixth pass, while 0.5011 on the second joint alone is enough to clear the
// output.
TEST_F(SystemOutputs, HomeIsWithinEachJointsToleranceAndItsMargin) {
  MapAll();
  SetHome(true);
  Start();
  struct Case { const char* what; std::vector<double> joints; int at_home; };
  const Case cases[] = {
      {"exactly home", {10, 20, 30, 0, 0, 0}, 1},
      {"inside tolerance + 0.001", {10.5009, 20, 30, 0, 0, -0.5009}, 1},
      {"outside", {10, 20.5011, 30, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJoints(c.joints);
    Cycle();
    EXPECT_EQ(c.at_home, Port(8));
  }
  SetJoints({10, 20, 30, 0, 0, 0});
  // The joints are back at home, so only the disabled flag can bring output 8 to 0. It also shows
  // that a repeated Init takes effect while the monitor is running.
  SetHome(false);
  Cycle();
  EXPECT_EQ(0, Port(8));
}

TEST_F(SystemOutputs, AnArmThatGainsATrackIsComparedWithFiveJointsFromTheNextCycle) {
  m_axes = {4, 10};  // the third joint is linear: metres against the record's millimetres
  MapAll();
  SetHome(true);
  Start();
  m_peers.robot.joints.resize(5);
  m_peers.robot.joints(0) = 10 / 57.29577951308232;
  m_peers.robot.joints(1) = 20 / 57.29577951308232;
  // 0.030 metres equals the 30 millimetres recorded for the third joint, so no conversion from
  // degrees applies here.
  m_peers.robot.joints(2) = 0.030;
  Cycle();
  EXPECT_EQ(1, Port(8));
  // The first cycle with the track finds 5 axes against a 4-row buffer, logs the mismatch and
  // compares zeros with 10, 20 and 30, so home drops for that one cycle. The next cycle asks for 5
  // rows and home returns.
  m_peers.controller.is_track_enable = true;
  Cycle();
  EXPECT_EQ(1, m_log.Count(google::GLOG_INFO, "track enable, axis num: 5, m_curjnt.rows: 4"));
  EXPECT_EQ(0, Port(8));  // this cycle compared zeros
  Cycle();
  EXPECT_EQ(5u, m_peers.robot.asked_rows);
  EXPECT_EQ(1, Port(8));
}

// The tenth cycle with the code still leaves output 10 at 0 and the eleventh sets it. One cycle
// with an empty or different code clears it at once.
TEST_F(SystemOutputs, ForceSupervisionNeedsMoreThanTenConsecutiveViolations) {
  MapAll();
  Start();
  Cycle(3);
  // The log is counted only after the cycle's report has been waited for, otherwise the count
  // could be read too early.
  ASSERT_TRUE(Monitor().WaitCycleReported(std::chrono::seconds(5)));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "getFCSupvErrorCode is not ready"));  // once, not per cycle
  m_peers.controller.addPeer(&m_peers.force_control);
  m_peers.force_control.code = "41410";
  Cycle(10);
  EXPECT_EQ(0, Port(10));
  Cycle();
  EXPECT_EQ(1, Port(10));
  m_peers.force_control.code = "";
  Cycle();
  EXPECT_EQ(0, Port(10));
  m_peers.force_control.code = "41410";
  Cycle(11);
  EXPECT_EQ(1, Port(10));
  m_peers.force_control.code = "41411";
  Cycle();
  EXPECT_EQ(0, Port(10));
}

// Output numbers in the messages start at 1, so the refused mappings of outputs 1 and 2 are
// reported as 2 and 3, and a single alarm names both. The valid mappings of outputs 0 and 3 keep
// working beside them.
TEST_F(SystemOutputs, MappingsOtherThanDigitalOutputsAreRefused) {
  Io().safe_plc_enable = 1;
  AddSignal(1, "ai", IO_TYPE_AI, -7, 0, 0);
  AddSignal(2, "coil", IO_TYPE_DO, -3, 3, 3);
  AddSignal(3, "sto", IO_TYPE_DO, 1, 0, 0);
  SetModbus(true, true);
  MapSystemOutput(0, "sto");
  MapSystemOutput(1, "ai");
  MapSystemOutput(2, "ghost");
  MapSystemOutput(3, "coil");
  Start();
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "System Output[System output 2] mapped non-DO signalai]"));
  EXPECT_EQ(1, m_log.Count(google::GLOG_ERROR, "System Output[System output 3] mapped invalid signal[ghost]"));
  EXPECT_EQ("38102/1/1/[系统输出2,系统输出3]", Joined(TakeAlarms()));
  // The signal numbers come in the order of the system outputs: "sto" is 3, "ai" is 1 and "coil"
  // is 2. The refused "ai" is still listed, while "ghost" has no signal number to list.
  EXPECT_EQ((std::vector<int>{3, 1, 2}), Monitor().GetSystemIOIDSet(1));
  m_peers.safety.sto_state = true;
  m_peers.tasks.control_mode = 1;
  Cycle();
  EXPECT_EQ(1, Port(0));
  EXPECT_EQ(1, m_mb_master.coils[3]);  // the coil of the master role
  // A refused coil write leaves the variable as it was.
  m_mb_master.down = true;
  // Mode 0 asks for output 3 to fall to 0, but the master is down, so the variable keeps its 1.
  m_peers.tasks.control_mode = 0;
  SetModbus(true, false);  // the role of the load stays
  Cycle();
  EXPECT_EQ(1, Value("coil"));
  EXPECT_EQ(0, m_mb_slave.writes);
}

}  // namespace
