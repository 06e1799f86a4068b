/*
 * Turns the text of two rostopic recordings into a checked list of control cycles and measures
 * motion on it. The output of each recorder is parsed into a table, joint and tool rows are paired
 * by sequence number, and each joint step is compared with the velocity recorded beside it. The
 * measuring functions take that list and rely on its entries being exactly one period apart, since
 * they divide plain differences by powers of the period. The robot's limits come from its
 * parameter file, converted from degrees to radians.
 */
#include "support/set_point_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include <json/json.h>

#include "support/build_variant.h"
#include "support/test_paths.h"
#include "util/json/json_util.h"

namespace varnos {
namespace test {

namespace {

constexpr const char* kRostopic = "/usr/bin/rostopic";
constexpr const char* kJointTopic = "/jntpos_control_info";
constexpr const char* kEndPointTopic = "/endpoint_state";
constexpr double kDegree = M_PI / 180.0;
// A joint record follows the one before it when its measured velocity times the period is
// the step of its joints, to the rounding of the two (the drives' own division).
constexpr double kStepTolerance = 1e-12;  // [rad]

// The rows of `rostopic echo -p` output: its header line's columns, then one row of values
// per message. Lines that are not rows (warnings, a line cut off at the end) are left out.
struct Table {
  std::map<std::string, std::size_t> column;
  std::vector<std::vector<std::string>> rows;
  // The index of a column; -1 when there is none.
  int Index(const std::string& name) const {
    const auto it = column.find(name);
    return it == column.end() ? -1 : static_cast<int>(it->second);
  }
};

// Empty cells inside a line are kept, but one after a final comma is not: "1,,2" gives three cells
// and "1,2," gives two.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  return cells;
}

Table ParseCsv(const std::string& output) {
  Table table;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // A header replaces the column names and keeps the rows read so far.
    if (line.compare(0, 5, "%time") == 0) {
      const std::vector<std::string> names = Split(line);
      table.column.clear();
      for (std::size_t i = 0; i < names.size(); ++i) table.column[names[i]] = i;
      continue;
    }
    if (table.column.empty() || line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    std::vector<std::string> cells = Split(line);
    // A line cut off before its last column has too few cells and is dropped here, so Cell can
    // index a kept row by any column of the table.
    if (cells.size() == table.column.size()) table.rows.push_back(std::move(cells));
  }
  return table;
}

// The columns "<prefix>0", "<prefix>1", ... of a table.
std::vector<int> ArrayColumns(const Table& table, const std::string& prefix) {
  std::vector<int> columns;
  // Ends at the first index without a column, so an array that is absent gives an empty list.
  for (int k = 0;; ++k) {
    const int c = table.Index(prefix + std::to_string(k));
    if (c < 0) return columns;
    columns.push_back(c);
  }
}

double Cell(const std::vector<std::string>& row, int column) { return std::strtod(row[column].c_str(), nullptr); }

}  // namespace

bool SetPointRecording::Start() {
  if (!MissingProgram(kRostopic, "ros-rostopic").empty()) return false;
  return m_joints.Start({kRostopic, "echo", "-p", kJointTopic}) &&
         m_end_point.Start({kRostopic, "echo", "-p", kEndPointTopic});
}

bool SetPointRecording::Live(double seconds) {
  const auto limit = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  std::string line;
  // rostopic prints the "%time" header along with the first message, so seeing it shows that the
  // topic delivers.
  return m_joints.WaitLine("%time", &line, limit) && m_end_point.WaitLine("%time", &line, limit);
}

void SetPointRecording::Stop() {
  m_joints.Stop();
  m_end_point.Stop();
}

// Reads all output recorded so far and walks the joint messages in order. On a failure found
// during the walk, the cycles accepted before it stay in the list, so the result is complete only
// when true is returned.
bool SetPointRecording::Cycles(double period, std::vector<RecordedCycle>& cycles, std::string& why) {
  cycles.clear();
  const Table joints = ParseCsv(m_joints.Output());
  const Table end_point = ParseCsv(m_end_point.Output());
  const int joint_seq = joints.Index("field.header.seq"), end_seq = end_point.Index("field.header.seq");
  const std::vector<int> q = ArrayColumns(joints, "field.jnt_pos_measured");
  const std::vector<int> v = ArrayColumns(joints, "field.jnt_vel_measured");
  const int x = end_point.Index("field.pose.position.x"), y = end_point.Index("field.pose.position.y"),
            z = end_point.Index("field.pose.position.z");
  if (joint_seq < 0 || end_seq < 0 || q.empty() || v.size() != q.size() || x < 0 || y < 0 || z < 0) {
    why = "no messages, or not of the fields expected";
    return false;
  }
  // The two topics are published together, message for message: their sequence numbers
  // pair them.
  std::map<long, const std::vector<std::string>*> tool;
  // The map points into the rows of end_point, which must stay unchanged until the walk is over.
  for (const auto& row : end_point.rows) tool[std::atol(row[end_seq].c_str())] = &row;
  long seq = -1;
  std::vector<double> before, before_velocity;
  for (const auto& row : joints.rows) {
    const long s = std::atol(row[joint_seq].c_str());
    std::ostringstream at;
    at << "message " << s << " of " << kJointTopic;
    // Checked ahead of the pairing, so a gap is also found among messages that have no tool
    // position.
    if (seq >= 0 && s != seq + 1) {
      why = at.str() + " follows message " + std::to_string(seq);
      return false;
    }
    seq = s;
    const auto paired = tool.find(s);
    // With tool messages 5 to 90 and joint messages 3 to 92, messages 3, 4, 91 and 92 are skipped,
    // while a missing tool message 40 is an error. An empty map never reaches rbegin, because no
    // cycle has been stored then.
    if (paired == tool.end()) {
      // The two recordings begin and end apart by a few messages.
      if (cycles.empty() || s > tool.rbegin()->first) continue;
      why = at.str() + " has no " + kEndPointTopic;
      return false;
    }
    RecordedCycle cycle;
    std::vector<double> velocity;
    for (std::size_t j = 0; j < q.size(); ++j) {
      cycle.q.push_back(Cell(row, q[j]));
      velocity.push_back(Cell(row, v[j]));
    }
    // While the hardware cycle stands the publisher sends its last record again: the same
    // joints with the velocity they came with, which is no cycle (a cycle that moved has
    // other joints than the one before it).
    const bool moving = std::any_of(velocity.begin(), velocity.end(), [](double x) { return x != 0.0; });
    // A record with zero velocity is kept even when its joints equal the last ones: it is a cycle
    // at rest, which Motions needs to find where a motion begins and ends.
    if (moving && cycle.q == before && velocity == before_velocity) continue;
    if (!before.empty()) {
      for (std::size_t j = 0; j < q.size(); ++j) {
        // At a period of 0.001 s, a velocity of 0.5 rad/s must go with a step of 0.0005 rad. The
        // first stored cycle has nothing before it and is not checked.
        if (std::fabs(Cell(row, v[j]) * period - (cycle.q[j] - before[j])) > kStepTolerance) {
          why = at.str() + " does not follow the one before it by one cycle (joint " + std::to_string(j + 1) + ")";
          return false;
        }
      }
    }
    // Copied here because the cycle is moved into the list below.
    before = cycle.q;
    before_velocity = velocity;
    const auto& t = *paired->second;
    cycle.tcp = KDL::Vector(Cell(t, x), Cell(t, y), Cell(t, z));
    cycles.push_back(std::move(cycle));
  }
  if (cycles.empty()) why = "no message pairs";
  return !cycles.empty();
}

namespace {

// The build's default robot parameter file; false when it does not load.
bool DefaultRobotParameters(Json::Value& root) {
  const std::string file =
      std::string(VARNOS_TEST_SOURCE_DIR) + "/../config/robot_model_" + PerBuild<std::string>("four", "six") + ".cfg";
  return util::json::LoadFromFile(root, file);
}

}  // namespace

// Empty when the file does not load; JointPeaks then has no joint to measure and returns zero
// shares.
std::vector<JointLimit> DefaultRobotJointLimits() {
  Json::Value root;
  std::vector<JointLimit> limits;
  if (!DefaultRobotParameters(root)) return limits;
  const Json::Value& motion = root["MOTION"];
  const std::vector<double> vel = util::json::GetArray<double>(motion["JOINT_MAX_SPEED"]);
  const std::vector<double> acc = util::json::GetArray<double>(motion["JOINT_MAX_ACC"]);
  const std::vector<double> jerk = util::json::GetArray<double>(motion["JOINT_MAX_JERK"]);
  // The shortest of the three arrays sets the number of joints, so each entry has all its limits.
  for (std::size_t j = 0; j < vel.size() && j < acc.size() && j < jerk.size(); ++j) {
    limits.push_back({vel[j] * kDegree, acc[j] * kDegree, jerk[j] * kDegree});
  }
  return limits;
}

JointRange DefaultRobotJointRange() {
  Json::Value root;
  JointRange range;
  if (!DefaultRobotParameters(root)) return range;
  const Json::Value& k = root["KINEMATICS"];
  for (Json::ArrayIndex j = 0; j < k["JOINT_RANGE_MAX"].size(); ++j) {
    // The narrower bound wins on each side: upper bounds of 170 and 150 degrees give 150, lower
    // bounds of -170 and -180 give -170.
    range.upper.push_back(std::min(k["JOINT_RANGE_MAX"][j].asDouble(), k["JOINT_RANGE_MAX_CUSTOMIZE"][j].asDouble()) *
                          kDegree);
    range.lower.push_back(std::max(k["JOINT_RANGE_MIN"][j].asDouble(), k["JOINT_RANGE_MIN_CUSTOMIZE"][j].asDouble()) *
                          kDegree);
  }
  return range;
}

LimitPeaks JointPeaks(const std::vector<RecordedCycle>& cycles, const std::vector<JointLimit>& limits,
                      double period) {
  LimitPeaks peaks;
  auto take = [](LimitPeak& peak, double share, std::size_t k, std::size_t j) {
    // Only a larger share replaces the peak, so among equal shares the earliest cycle is reported.
    if (share <= peak.share) return;
    peak = {share, k, j};
  };
  const double T = period;
  for (std::size_t k = 1; k < cycles.size(); ++k) {
    const std::size_t joints = std::min(limits.size(), cycles[k].q.size());
    for (std::size_t j = 0; j < joints; ++j) {
      const auto q = [&](std::size_t back) { return cycles[k - back].q[j]; };
      // With a period of 0.001 s and a limit of 2 rad/s, a step of 0.001 rad is 1 rad/s, a share
      // of 0.5. Speed needs two cycles, acceleration three and jerk four, hence the checks on k
      // that follow.
      take(peaks.vel, std::fabs(q(0) - q(1)) / T / limits[j].vel, k, j);
      if (k < 2) continue;
      take(peaks.acc, std::fabs(q(0) - 2 * q(1) + q(2)) / (T * T) / limits[j].acc, k, j);
      if (k < 3) continue;
      take(peaks.jerk, std::fabs(q(0) - 3 * q(1) + 3 * q(2) - q(3)) / (T * T * T) / limits[j].jerk, k, j);
    }
  }
  return peaks;
}

// Joints are compared exactly, so the smallest change counts as motion. Joint values 0, 0, 1, 2, 2
// give one motion, cycles 2 to 3.
std::vector<Motion> Motions(const std::vector<RecordedCycle>& cycles) {
  std::vector<Motion> motions;
  auto moved = [&](std::size_t k) { return cycles[k].q != cycles[k - 1].q; };
  // Starts at 2 because moved(k - 1) reads cycle k - 2.
  for (std::size_t k = 2; k + 1 < cycles.size(); ++k) {
    if (!moved(k) || moved(k - 1)) continue;
    std::size_t last = k;
    while (last + 1 < cycles.size() && moved(last + 1)) ++last;
    // A stretch that reaches the last cycle has no rest after it and is not stored.
    if (last + 1 < cycles.size()) motions.push_back({k, last});
    k = last;
  }
  return motions;
}

// One speed per cycle of the motion, from the straight distance between tool positions: 0.0005 m
// in 0.001 s is 0.5 m/s. motion.first must be at least 1, which holds for what Motions returns.
std::vector<double> ToolSpeeds(const std::vector<RecordedCycle>& cycles, const Motion& motion, double period) {
  std::vector<double> speeds;
  for (std::size_t k = motion.first; k <= motion.last; ++k) {
    speeds.push_back((cycles[k].tcp - cycles[k - 1].tcp).Norm() / period);
  }
  return speeds;
}

}  // namespace test
}  // namespace varnos
