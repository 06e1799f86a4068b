// The analog output computed from the TCP speed: linear range, speed table, and the
// cases where the search cannot place the speed.

#include <cmath>

#include <gtest/gtest.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"
#include "support/log_capture.h"

namespace {

// Checks a static function that turns a speed into an analog output voltage, so no monitor or
// peers are built. Range() gives a line from 1.0 at speed 0.1 to 9.0 at 0.5, and a table passed to
// it replaces that line with its own points.
AoCalcPara Range(std::vector<VoltageRotateMatch> table = {}) {
  AoCalcPara p;
  p.min_speed = 0.1;
  p.min_output = 1.0;
  p.max_speed = 0.5;
  p.max_output = 9.0;
  p.table = std::move(table);
  return p;
}

TEST(AnalogOutputFromSpeed, LinearRangeAndSpeedTable) {
  struct Case { const char* what; AoCalcPara para; double speed, output; };
  const std::vector<VoltageRotateMatch> table = {{0.1, 1.0}, {0.2, 3.0}, {0.5, 9.0}};
  AoCalcPara inverted = Range();
  std::swap(inverted.min_speed, inverted.max_speed);
  AoCalcPara point = Range();
  point.min_speed = point.max_speed = 0.2;
  // On the line, 0.3 gives 1.0 + (0.3 - 0.1) * 20 = 5.0. With the table, 0.15 lies halfway between
  // 1.0 and 3.0, so 2.0. The reversed range does not interpolate: 0.3 is under its low speed 0.5
  // and gives 9.0.
  const Case cases[] = {
      {"below half the low speed: fixed", Range(), 0.04, 1.5},
      {"below the low speed", Range(), 0.06, 1.0},
      {"inside", Range(), 0.3, 5.0},
      {"above", Range(), 0.6, 9.0},
      {"NaN speed counts as standing still", Range(), std::nan(""), 1.5},
      {"table: between points", Range(table), 0.15, 2.0},
      {"table: on a point", Range(table), 0.2, 3.0},
      {"table: the last point gives its output", Range(table), 0.5, 9.0},
      {"table: the first point", Range(table), 0.1, 1.0},
      {"reversed range, below", inverted, 0.3, 9.0},
      {"reversed range, above", inverted, 0.6, 1.0},
      {"a range of one speed", point, 0.2, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(c.output, IOSignalMonitor::CalcAOValueForSpeed(c.para, c.speed));
  }
}

TEST(AnalogOutputFromSpeed, ATableThatIsNotAscendingGivesZeroWithTheSearchError) {
  varnos::test::LogCapture log;
  const AoCalcPara equal = Range({{0.1, 1.0}, {0.2, 2.0}, {0.2, 3.0}, {0.4, 4.0}});
  EXPECT_EQ(0.0, IOSignalMonitor::CalcAOValueForSpeed(equal, 0.2));
  EXPECT_EQ(1, log.Count(google::GLOG_ERROR, "CalcAoValueFromTcpV::SearchRange error, index: -1"));
  // The repeated speed spoils only its own place: 0.15 still interpolates between 1.0 and 2.0.
  EXPECT_DOUBLE_EQ(1.5, IOSignalMonitor::CalcAOValueForSpeed(equal, 0.15));
}

}  // namespace
