// The signal monitor's cycle allocates nothing in steady state: every handler kind on
// every bus, a running pulse, supervised inputs while a program runs, an analog output
// following the TCP speed, and all system inputs and outputs bound. Nor does the cycle
// that takes a system input, whatever function it starts, hands on or refuses.

#include <gtest/gtest.h>
#include <rtt/os/TimeService.hpp>

#include "support/io_monitor_fixture.h"
#include "support/alloc_counter.h"

namespace {

using varnos::test::Allocations;
using varnos::test::IoMonitorTest;

class CycleAllocations : public IoMonitorTest {};

TEST_F(CycleAllocations, TheCycleAllocatesNothing) {
  Io().safe_plc_enable = 1;
  SetModbus(true, true);
  int id = 1;
  auto add = [&](const std::string& name, int type, int board, int start, int end) {
    AddSignal(id++, name, type, board, start, end);
  };
  for (int board : {1, 2, -1, -2}) {
    const std::string b = std::to_string(board);
    add("di" + b, IO_TYPE_DI, board, 0, 0);
    add("do" + b, IO_TYPE_DO, board, 1, 1);
    add("gi" + b, IO_TYPE_GI, board, 2, 9);
    add("go" + b, IO_TYPE_GO, board, 10, 15);
  }
  add("coil_in", IO_TYPE_DI, -3, 0, 0);
  add("coil_out", IO_TYPE_DO, -3, 1, 1);
  add("disc", IO_TYPE_DI, -4, 0, 0);
  add("hr_in", IO_TYPE_GI, -5, 0, 15);
  add("hr_out", IO_TYPE_GO, -5, 16, 31);
  add("ir_in", IO_TYPE_GI, -6, 0, 7);
  add("ai", IO_TYPE_AI, -7, 1, 1);
  add("ao", IO_TYPE_AO, -8, 1, 1);
  add("ao_follow", IO_TYPE_AO, -8, 0, 0);
  add("box_ai", IO_TYPE_AI, -10, 0, 0);
  add("box_di", IO_TYPE_DI, -9, 4, 4);
  for (unsigned i = 0; i < 13; ++i) {
    add("sys_in" + std::to_string(i), i == 9 ? IO_TYPE_GI : IO_TYPE_DI, 1, 16 + i, 16 + i);
    MapSystemInput(i, "sys_in" + std::to_string(i));
  }
  for (unsigned i = 0; i < 12; ++i) {
    add("sys_out" + std::to_string(i), IO_TYPE_DO, 1, 40 + i, 40 + i);
    MapSystemOutput(i, "sys_out" + std::to_string(i));
  }
  m_peers.hardware.mini_boards = {0, 10};
  m_peers.controller.addPeer(&m_peers.force_control);
  m_peers.force_control.code = "41410";
  m_peers.motion_task.task_running = true;
  m_peers.robot.robot_state = 2;
  m_peers.robot.tcp_v = 0.3;
  Start();
  ASSERT_TRUE(TakeAlarms().empty());

  AOSignal& follow = AnalogOut("ao_follow");
  follow.m_calcPara->min_speed = 0.1;
  follow.m_calcPara->max_speed = 0.5;
  follow.m_calcPara->max_output = 10.0;
  follow.m_calcPara->table = {{0.1, 0.0}, {0.4, 8.0}, {0.5, 10.0}};
  *follow.m_followEnabled = true;
  SignalT<int>& pulsed = Digital("do1");
  ASSERT_TRUE(pulsed.SetValue(1));
  pulsed.m_pulseDeadline.reset(new int64_t(RTT::os::TimeService::Instance()->getNSecs() + 3600000000000LL));
  SignalT<int>& waited = Digital("di1");
  waited.m_triggerLow = waited.m_triggerHigh = 3;  // armed, never matching while the input toggles 0/1
  waited.m_superviseCallback = [] { return true; };

  std::vector<double> analog(12, 0.25);
  m_peers.hardware.ai_out.setDataSample(analog);
  Cycle(10);  // warm-up: first writes size the port buffers
  int cycle = 0;
  EXPECT_EQ(0, Allocations([&] {
              for (; cycle < 2000; ++cycle) {
                m_peers.digital.SetInput(0, cycle % 2);   // "di1" toggles
                m_peers.profinet.SetInputs(2, 9, cycle & 0xff);
                analog[9] = cycle * 0.001;  // "ai"
                m_peers.hardware.ai_out.write(analog);
                Monitor().update();
              }
            }));
  EXPECT_EQ(2000, cycle);
  // The cycle did its work meanwhile.
  EXPECT_EQ(1, m_peers.digital.Outputs(1, 1));  // the pulse is still running
  EXPECT_TRUE(waited.m_superviseCallback);
  EXPECT_NEAR(5.333, AnalogOut("ao_follow").m_value ? *AnalogOut("ao_follow").m_value : 0.0, 0.001);
  EXPECT_EQ(1, Value("sys_out1"));   // motors on
  EXPECT_EQ(1, Value("sys_out10"));  // force supervision
  EXPECT_EQ(io_signal::ToThousandths(analog[9]), Value("ai"));
  EXPECT_EQ(52u, Monitor().GetIOSignalCount(IO_TYPE_ALL));  // every signal loaded
}

// Each system input fired in the robot state where its function acts (or is refused),
// one case a cycle: the cycle hands sequences and stops over and posts its lines, alarms
// and notifications, all without an allocation of its own.
TEST_F(CycleAllocations, TheCycleThatTakesASystemInputAllocatesNothing) {
  Io().safe_plc_enable = 1;
  for (unsigned i = 0; i < 13; ++i) {
    // Function 9 (the step override) takes a group: ports 0..7 of board 2, bits 16..23.
    AddSignal(static_cast<int>(i) + 1, "in" + std::to_string(i), i == 9 ? IO_TYPE_GI : IO_TYPE_DI, i == 9 ? 2 : 1,
              i == 9 ? 0 : i, i == 9 ? 7 : i);
    MapSystemInput(i, "in" + std::to_string(i));
  }
  Start();
  Monitor().SetSequenceTimeScale(0.01);
  struct Case {
    const char* what;
    unsigned input;
    int robot_state;
    bool servo_connected;
    int prog_state;
  };
  const Case cases[] = {
      {"servo connection", 0, 1, false, 0},
      {"motors on, servo connected", 1, 1, true, 0},
      {"motors on, servo awaited", 1, 1, false, 0},
      {"motors off", 2, 2, true, 0},
      {"program start", 3, 2, true, 0},
      {"program stop", 4, 2, true, 0},
      {"emergency stop reset", 5, 3, true, 0},
      {"pointer to main", 6, 2, true, 0},
      {"clear alarm", 7, 2, true, 0},
      {"motors on and start from main, motors off", 8, 1, true, 0},
      {"motors on and start from main, servo awaited", 8, 1, false, 0},
      {"motors on and start from main, motors on", 8, 2, true, 0},
      {"motors on and start from main, a program runs", 8, 2, true, 1},
      {"step override", 9, 2, true, 0},
      {"motors on and resume, motors off", 10, 1, true, 0},
      {"motors on and resume, servo awaited", 10, 1, false, 0},
      {"motors on and resume, motors on", 10, 2, true, 0},
      {"motors on and resume, a program runs", 10, 2, true, 1},
      {"pause and motors off", 11, 2, true, 0},
      {"emergency stop reset and clear alarm", 12, 3, true, 0},
      {"motors on, the robot in its fault state", 1, 5, true, 0},
  };
  Cycle(10);  // warm-up
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_peers.robot.robot_state = c.robot_state;
    m_peers.safety.servo_conn_request = c.servo_connected;
    m_peers.tasks.prog_state = c.prog_state;
    if (c.input == 9) {
      m_peers.digital.SetInputs(16, 23, 50);
    } else {
      m_peers.digital.SetInput(c.input, true);
      m_peers.digital.SetInput(c.input, false);
    }
    EXPECT_EQ(0, Allocations([&] { Monitor().update(); }));
    Monitor().JoinSystemInputSequences();
    ASSERT_TRUE(Monitor().WaitNotificationsSent(std::chrono::seconds(5)));
    Cycle(3);  // what waited for a sequence acts
    Monitor().JoinSystemInputSequences();
  }
}

}  // namespace
