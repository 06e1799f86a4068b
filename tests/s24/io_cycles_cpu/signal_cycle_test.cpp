// The signal cycle (the analog and digital signals' values, the system I/O) shares each
// signal's value and the registry with program execution, the pendant and the clients'
// threads: a caller that other real-time load keeps off its CPU in the middle of a write
// or read does not hold the cycle beyond its bound. The test takes CPUs at real-time
// priority, so it runs alone.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "alarm/cycle_watch.h"
#include "support/held_caller_load.h"
#include "support/io_monitor_fixture.h"

namespace {

using varnos::test::HeldCallerRun;

using SignalCycleTest = varnos::test::IoMonitorTest;

// The caller writes an output as a program's SetDO does and as the pendant does (by name),
// and reads an input by name.
TEST_F(SignalCycleTest, ACallerHeldOffItsCpuDoesNotHoldTheCycle) {
  AddSignal(1, "do", IO_TYPE_DO, 1, 3, 3);
  AddSignal(2, "di", IO_TYPE_DI, 1, 0, 0);
  Start();
  m_peers.digital.SetInput(0, true);
  SignalT<int>& out = Digital("do");
  std::string name = "do";
  int value = 0;
  const HeldCallerRun run = varnos::test::StepBesideAHeldCaller(
      [&] { Monitor().update(); },
      [&] {
        out.SetValue(++value & 1);
        Monitor().SetIOSignalValueByName(name, value & 1);
        Value("di");
      },
      std::chrono::milliseconds(2), std::chrono::seconds(4));
  varnos::test::ExpectEveryStepWithin(run, CycleWatch::Bound(0.002));
  EXPECT_EQ(Value("di"), 1) << "the cycle took its inputs";
}

}  // namespace
