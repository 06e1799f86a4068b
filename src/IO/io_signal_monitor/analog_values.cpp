// Analog channel values, the analog output that follows the TCP speed, and the check of
// the control box's mini boards.

#include <algorithm>
#include <cmath>

#include <glog/logging.h>

#include "IO/io_signal_monitor/io_signal_monitor.h"

namespace {

constexpr double kFixedLowSpeedOutput = 1.5;
constexpr int kDigitalPortsPerMiniBoard = 16;
constexpr int kAnalogChannelsPerMiniBoard = 4;
// Analog boards are numbered from 10 and digital ones from 0 to 3, so one list can hold both:
// analog channel 5 is on board 10 + 5 / 4 = 11.
constexpr int kFirstAnalogMiniBoard = 10;
constexpr int kNoBoard = -1;
constexpr int kNoSegment = -1;
constexpr const char* kUnplacedSpeed = "CalcAoValueFromTcpV::SearchRange error, index: ";

bool Listed(const std::vector<int>& list, int board) {
  return std::find(list.begin(), list.end(), board) != list.end();
}

// Digital mini board 0..3 of a channel of the control box; -1 outside 0..63.
int DigitalMiniBoard(int channel) {
  return channel >= 0 && channel < io_board::kControlBoxDigitalPorts ? channel / kDigitalPortsPerMiniBoard : kNoBoard;
}

}  // namespace

double IOSignalMonitor::CalcAOValue(AoCalcPara& para) {
  return CalcAOValueForSpeed(para, m_get_robot_tcp_v.ready() ? m_get_robot_tcp_v() : 0.0);
}

// Reads the speed once and keeps it until m_cycle_tcp_speed_read is cleared, so outputs computed
// in between share one value. An unbound caller counts as speed 0.
double IOSignalMonitor::CycleTcpSpeed() {
  if (!m_cycle_tcp_speed_read) {
    m_cycle_tcp_speed = m_get_robot_tcp_v.ready() ? m_get_robot_tcp_v() : 0.0;
    m_cycle_tcp_speed_read = true;
  }
  return m_cycle_tcp_speed;
}

// The order of the tests decides: with speeds 100 to 500 and outputs 2 to 10, a speed of 40 gives
// the fixed 1.5, 70 gives 2, 300 gives 6 when there is no table, and 600 gives 10. If max_speed is
// not above min_speed, the two end outputs change places. A speed that is not finite counts as 0,
// since NaN would fail every comparison.
double IOSignalMonitor::CalcAOValueForSpeed(const AoCalcPara& para, double v, int* unplaced) {
  if (!std::isfinite(v)) v = 0.0;
  const double lo = para.min_speed;
  const double hi = para.max_speed;
  if (v < 0.5 * lo) return kFixedLowSpeedOutput;
  if (v < lo) return hi > lo ? para.min_output : para.max_output;
  if (v > hi) return hi > lo ? para.max_output : para.min_output;
  const std::vector<VoltageRotateMatch>& table = para.table;
  if (table.empty()) {
    if (hi <= lo) return para.min_output;  // lo == v == hi
    return para.min_output + (para.max_output - para.min_output) / (hi - lo) * (v - lo);
  }
  const int n = static_cast<int>(table.size());
  // The last table speed, and beyond it, give the last output.
  if (v >= table[n - 1].speed) return table[n - 1].output;
  // Bisects for the segment that holds v. With speeds 0, 100, 200, 300 and v = 250, mid starts at
  // 1, first becomes 2 and mid 2, which fits. A v below the first entry ends at mid 0, and the
  // line of the first segment is extended down to it.
  int first = 0;
  int last = n - 1;
  int mid = last / 2;
  while (first < last) {
    if (table[mid].speed <= v && v < table[mid + 1].speed) break;
    const int was_first = first;
    const int was_last = last;
    if (table[mid].speed > v) last = mid;
    if (v > table[mid].speed) first = mid + 1;
    // With speeds 100, 200, 200, 300 and v = 200, neither bound moves at the first 200, so the
    // loop would not end without this exit.
    if (first == was_first && last == was_last) {  // speeds not strictly ascending
      mid = kNoSegment;
      break;
    }
    mid = (first + last) / 2;
  }
  if (mid >= 0 && mid < n - 1) {
    const VoltageRotateMatch& a = table[mid];
    const VoltageRotateMatch& b = table[mid + 1];
    return a.output + (b.output - a.output) / (b.speed - a.speed) * (v - a.speed);
  }
  // The index is written only on failure, so the caller must preset it. A caller that passes it
  // has to do the logging itself, for which LogUnplacedSpeed uses the cycle log.
  if (unplaced != nullptr) {
    *unplaced = mid;
  } else {
    LOG(ERROR) << kUnplacedSpeed << mid;
  }
  return 0.0;
}

void IOSignalMonitor::LogUnplacedSpeed(int index) { m_cycle_log.Line(CycleLine::kError) << kUnplacedSpeed << index; }

// Only stores the value; DisposeAOSignal sends it together with the other channels.
bool IOSignalMonitor::SetAnalogOutputValue(double value, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_ao_values.size()) return false;
  m_ao_values[index] = value;
  return true;
}

double IOSignalMonitor::GetAnalogOutputValue(const int& index) {
  return index >= 0 && static_cast<std::size_t>(index) < m_ao_values.size() ? m_ao_values[index] : 0.0;
}

double IOSignalMonitor::GetAnalogInputValue(const int& index) {
  return index >= 0 && static_cast<std::size_t>(index) < m_ai_values.size() ? m_ai_values[index] : 0.0;
}

bool IOSignalMonitor::DisposeAOSignal() {
  if (!m_ao_port.connected()) return false;
  m_ao_port.write(m_ao_values);
  return true;
}

std::vector<int> IOSignalMonitor::GetMiniBoardList() {
  return m_get_mini_aio_list.ready() ? m_get_mini_aio_list() : std::vector<int>();
}

void IOSignalMonitor::CalcSignalBoardNum(int channel, int& board) {
  const int found = DigitalMiniBoard(channel);
  if (found != kNoBoard) board = found;
}

// Signals on other boards pass unchecked. For the control box the hardware must list the mini
// boards involved: a group from port 10 to port 40 needs boards 0, 1 and 2. An unbound list caller
// yields an empty list.
bool IOSignalMonitor::CheckQtn4MiniIOIsValid(SignalPtr signal) {
  if (!signal) return false;
  if (signal->m_board != io_board::kQtn4Digital && signal->m_board != io_board::kQtn4Analog) return true;
  const int type = signal->m_signal_type;
  int board = kNoBoard;
  int end_board = kNoBoard;
  int mid_board = kNoBoard;
  if (type == IO_TYPE_DI || type == IO_TYPE_DO) {
    board = DigitalMiniBoard(signal->m_start_port);
  } else if (type == IO_TYPE_GI || type == IO_TYPE_GO) {
    board = DigitalMiniBoard(signal->m_start_port);
    end_board = DigitalMiniBoard(signal->m_end_port);
    if (end_board != kNoBoard && end_board == board + 2) mid_board = board + 1;
  } else if (type == IO_TYPE_AI || type == IO_TYPE_AO) {
    if (signal->m_start_port >= 0 && signal->m_start_port < io_board::kOnBoardAnalogChannels)
      board = kFirstAnalogMiniBoard + signal->m_start_port / kAnalogChannelsPerMiniBoard;
  } else {
    return false;
  }
  const std::vector<int> list = GetMiniBoardList();
  if (mid_board != kNoBoard && !Listed(list, mid_board)) {
    LOG(ERROR) << " mid_board_num = " << mid_board;
    return false;
  }
  if (!Listed(list, board)) {
    LOG(ERROR) << " signal_board_num = " << board;
    return false;
  }
  if ((type == IO_TYPE_GI || type == IO_TYPE_GO) && end_board != kNoBoard && !Listed(list, end_board)) {
    LOG(ERROR) << " signal_board_num2 = " << end_board;
    return false;
  }
  return true;
}
