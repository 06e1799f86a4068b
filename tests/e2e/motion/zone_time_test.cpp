// Zones against fine points in the started controller: a static motion task runs, by program
// execution, lines into sharp turns with short zones (150 to 175 deg, zones of 2 and 10 mm,
// 1000 and 4000 mm/s) and 16 joint moves turning by 110 to 146 deg in joint space (zones
// s:{5,10} and s:{50,50}), each once with its zones and once with fine points, in both
// control periods. Every control cycle's set-point is recorded as a user records it, from the
// ROS topic "/jntpos_control_info" with rostopic, and each program's time is counted in
// control cycles (so that the machine's load does not enter): the zones never take longer.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_process.h"
#include "support/peer_process.h"
#include "support/program_rig.h"
#include "support/ros_master.h"
#include "support/task_rig.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;

constexpr const char* kRostopic = "/usr/bin/rostopic";
constexpr const char* kTopic = "/jntpos_control_info";
constexpr double kDeg = M_PI / 180.0;
// The rest between the programs [s], and the longest rest inside one (at a fine point) [s].
constexpr double kRest = 0.5;
constexpr double kRestWithin = 0.25;
constexpr double kStartRest = 4.0;  // [s] before the programs, while the recording sets up
constexpr double kRoundSeconds = 400.0;  // the most one round of the project may take
// A record follows the one before it when its measured velocity times the period is the step
// of its joints, to the rounding of the two.
constexpr double kStepTolerance = 1e-9;  // [rad]

// One program of the project: its lines with zones, and with fine points.
struct Program {
  std::string name;
  std::vector<std::string> zoned, fine;
};

std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// A line of 100 mm along x, then one as long turning by `turn` deg: in the four-axis arm's
// plane (x-z), across the six-axis arm's front (x-y).
Program SharpCorner(int turn, int zone, int speed) {
  const double a = turn * kDeg;
  const double across = 100.0 * std::sin(a);
  const std::string end = "Offs(start, " + Fixed(100.0 + 100.0 * std::cos(a)) + ", " +
                          PerBuild<std::string>("0, " + Fixed(across), Fixed(across) + ", 0") + ")";
  const std::string v = "v" + std::to_string(speed);
  Program p;
  p.name = "line turning " + std::to_string(turn) + " deg, zone " + std::to_string(zone) + " mm, " +
           std::to_string(speed) + " mm/s";
  for (bool fine : {false, true}) {
    const std::string z = fine ? "fine" : "z" + std::to_string(zone);
    std::vector<std::string>& lines = fine ? p.fine : p.zoned;
    lines.push_back("  MoveL Offs(start, 100, 0, 0), " + v + ", " + z + ", tool0");
    lines.push_back("  MoveL " + end + ", " + v + ", fine, tool0");
  }
  return p;
}

// The start's joints [deg] (arm, then the external ones) and the 16 targets of the joint
// moves: 0.2 rad of the first two joints each, every move turning by 110 to 146 deg in joint
// space from the one before.
std::vector<double> StartJoints() {
  return PerBuild<std::vector<double>>({-32.358, 29.278, 3.080, 0, 0, 0}, {0, -34.464, 47.304, 0, -12.840, 0});
}

std::string JointTarget(const std::vector<double>& q) {
  std::string text = "j:{";
  for (std::size_t j = 0; j < q.size(); ++j) text += (j ? "," : "") + Fixed(q[j]);
  return text + "}{EJ 0,0,0,0,0,0}";
}

std::vector<std::string> JointTurnTargets() {
  const double turns[] = {110.0, 122.0, 134.0, 146.0};
  std::vector<double> q = StartJoints();
  std::vector<std::string> targets;
  double heading = 0.0;
  for (int i = 0; i < 16; ++i) {
    q[0] += 0.2 * std::cos(heading) / kDeg;
    q[1] += 0.2 * std::sin(heading) / kDeg;
    targets.push_back("  CONST jointtarget jturn" + std::to_string(i) + " = " + JointTarget(q));
    heading += turns[i % 4] * kDeg;
  }
  return targets;
}

Program JointTurns(const std::string& zone) {
  Program p;
  p.name = "16 joint moves, zones " + std::string(zone == "zj5" ? "s:{5,10}" : "s:{50,50}");
  for (bool fine : {false, true}) {
    std::vector<std::string>& lines = fine ? p.fine : p.zoned;
    for (int i = 0; i < 16; ++i) {
      lines.push_back("  MoveAbsJ jturn" + std::to_string(i) + ", vjoint, " + (fine || i == 15 ? "fine" : zone) +
                      ", tool0");
    }
  }
  return p;
}

std::vector<Program> Programs() {
  std::vector<Program> programs;
  for (int turn : {150, 165, 170, 175}) {
    for (int zone : {2, 10}) {
      for (int speed : {1000, 4000}) programs.push_back(SharpCorner(turn, zone, speed));
    }
  }
  programs.push_back(JointTurns("zj5"));
  programs.push_back(JointTurns("zj50"));
  return programs;
}

// The project: to the start, a long rest (kStartRest), then each program with its zones and
// fine, each from the start, a rest (kRest) after each; a round counted at the end.
std::string WriteProject(const std::vector<Program>& programs) {
  const std::string back = "  MoveAbsJ jstart, vjoint, fine, tool0";
  // Reading the joints waits for the robot to stand (program execution runs ahead of it).
  const std::vector<std::string> rest{"  here = CJointT()", "  Wait " + Fixed(kRest)};
  std::vector<std::string> main{back, "  start = CalcRobT(jstart, tool0)", "  here = CJointT()",
                                "  Wait " + Fixed(kStartRest)};
  for (const Program& p : programs) {
    for (const std::vector<std::string>* lines : {&p.zoned, &p.fine}) {
      main.insert(main.end(), lines->begin(), lines->end());
      main.insert(main.end(), rest.begin(), rest.end());
      main.push_back(back);
      main.insert(main.end(), rest.begin(), rest.end());
    }
  }
  main.push_back("  rounds = rounds + 1");
  std::vector<std::string> declarations{
      "  PERS int rounds = 0", "  CONST jointtarget jstart = " + JointTarget(StartJoints()),
      "  jointtarget here = " + JointTarget(StartJoints()),
      "  robtarget start = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
      "  speed v1000 = v:{100,1000,500,1000,300}", "  speed v4000 = v:{100,4000,500,1000,300}",
      "  speed vjoint = v:{100,1000,500,1000,300}", "  zone z2 = s:{2,50}", "  zone z10 = s:{10,50}",
      "  zone zj5 = s:{5,10}", "  zone zj50 = s:{50,50}", "  zone fine = s:{0,0}"};
  const std::vector<std::string> targets = JointTurnTargets();
  declarations.insert(declarations.end(), targets.begin(), targets.end());
  return varnos::test::WriteProject("zone_time", main, declarations);
}

// The joints of every control cycle as rostopic records "/jntpos_control_info" (one message
// per cycle, in order): false, with why, when a message is missing or a record does not follow
// the one before it by one cycle.
bool Cycles(const std::string& output, double period, std::vector<std::vector<double>>& cycles, std::string& why) {
  std::map<std::string, std::size_t> column;
  std::vector<std::size_t> q, v;
  std::size_t seq = 0;
  long last_seq = -1;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (line.compare(0, 5, "%time") == 0) {
      for (std::size_t i = 0; i < cells.size(); ++i) column[cells[i]] = i;
      for (int k = 0; column.count("field.jnt_pos_measured" + std::to_string(k)); ++k) {
        q.push_back(column["field.jnt_pos_measured" + std::to_string(k)]);
        v.push_back(column["field.jnt_vel_measured" + std::to_string(k)]);
      }
      seq = column["field.header.seq"];
      continue;
    }
    // Lines that are no rows: warnings, a line cut off at the end.
    if (q.empty() || line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        cells.size() != column.size()) {
      continue;
    }
    const long s = std::atol(cells[seq].c_str());
    std::vector<double> joints;
    for (std::size_t j = 0; j < q.size(); ++j) joints.push_back(std::strtod(cells[q[j]].c_str(), nullptr));
    if (last_seq >= 0 && s != last_seq + 1) {
      why = "message " + std::to_string(s) + " follows message " + std::to_string(last_seq);
      return false;
    }
    for (std::size_t j = 0; !cycles.empty() && j < q.size(); ++j) {
      const double step = joints[j] - cycles.back()[j];
      if (std::fabs(std::strtod(cells[v[j]].c_str(), nullptr) * period - step) > kStepTolerance) {
        why = "message " + std::to_string(s) + " does not follow the one before by one cycle";
        return false;
      }
    }
    last_seq = s;
    cycles.push_back(joints);
  }
  if (cycles.empty()) why = "no messages";
  return !cycles.empty();
}

// The stretches of motion [first, last] (cycles whose joints differ from the cycle's before),
// those apart by less than `within` cycles of rest joined, unless the robot was on `home`
// (given) before moving on: every program begins there, and a program's own stops (its stop
// corners) are elsewhere.
struct Stretch {
  std::size_t first, last;
};
std::vector<Stretch> Stretches(const std::vector<std::vector<double>>& cycles, std::size_t within,
                               const std::vector<double>* home = nullptr) {
  std::vector<Stretch> out;
  for (std::size_t k = 1; k < cycles.size(); ++k) {
    if (cycles[k] == cycles[k - 1]) continue;
    // Moves to the start end on it exactly; the next program may follow in the next cycle.
    const bool from_home = home != nullptr && cycles[k - 1] == *home;
    if (!out.empty() && k - out.back().last <= within && !from_home) {
      out.back().last = k;
    } else {
      out.push_back({k, k});
    }
  }
  return out;
}

class ZoneTimeTest : public varnos::test::ControllerProcessTest {
 protected:
  void Run(double period) {
    ASSERT_TRUE(varnos::test::MissingProgram(kRostopic, "ros-rostopic").empty());
    varnos::test::RosMaster master;
    ASSERT_TRUE(master.Ready());
    const std::vector<Program> programs = Programs();
    const std::string dir = WriteProject(programs);
    AddStaticMotionTask(31, "zone_time", dir);
    std::vector<std::string> args{"--ros_enable"};
    if (period != 0.002) args.insert(args.end(), {"-t", Fixed(period)});
    // The recording waits for the topic from before the start: the program begins with it.
    varnos::test::PeerProcess recording;
    ASSERT_TRUE(recording.Start({kRostopic, "echo", "-p", kTopic}));
    ASSERT_TRUE(m_process->Start(args)) << m_process->Log();
    std::string header;
    ASSERT_TRUE(recording.WaitLine("%time", &header, std::chrono::seconds(60))) << recording.Output();
    const std::string module = dir + "/main.mod";
    const bool round = varnos::test::WaitUntil([&] { return varnos::test::StoredInt(module, "rounds") >= 1; },
                                               kRoundSeconds);
    recording.Stop();
    ASSERT_TRUE(round) << m_process->Log();
    EXPECT_EQ(0, m_process->LogCount("Motion planner in error state"));
    ASSERT_TRUE(m_process->Stop()) << m_process->Log();

    std::vector<std::vector<double>> cycles;
    std::string why;
    ASSERT_TRUE(Cycles(recording.Output(), period, cycles, why)) << why;
    // The programs and the moves back to the start follow the long rest at the round's start:
    // the first such rest that the recording shows with the whole round after it.
    // The start is where the robot stands through the first long rest after it has moved.
    const std::size_t within = static_cast<std::size_t>(kRestWithin / period);
    const std::size_t long_rest = static_cast<std::size_t>(kStartRest / 2 / period);
    const std::vector<Stretch> moves = Stretches(cycles, within);
    std::vector<double> home;
    for (std::size_t i = 1; i < moves.size() && home.empty(); ++i) {
      if (moves[i].first - moves[i - 1].last >= long_rest) home = cycles[moves[i].first - 1];
    }
    ASSERT_FALSE(home.empty()) << "no long rest at the start recorded";
    const std::vector<Stretch> all = Stretches(cycles, within, &home);
    const std::size_t expected = 4 * programs.size();
    std::size_t begin = all.size();
    for (std::size_t i = 0; i < all.size() && begin == all.size(); ++i) {
      const std::size_t rest = i == 0 ? all[0].first : all[i].first - all[i - 1].last;
      if (rest >= long_rest && all.size() - i >= expected) begin = i;
    }
    std::ostringstream seen;
    for (const Stretch& st : all) seen << " [" << st.first << ", " << st.last << "]";
    ASSERT_LT(begin, all.size()) << all.size() << " stretches of motion recorded in " << cycles.size()
                                 << " cycles:" << seen.str();
    const std::vector<Stretch> s(all.begin() + begin, all.begin() + begin + expected);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const int zoned = static_cast<int>(s[4 * i].last - s[4 * i].first + 1);
      const int fine = static_cast<int>(s[4 * i + 2].last - s[4 * i + 2].first + 1);
      std::printf("%s, %g ms: zoned %d cycles, fine %d\n", programs[i].name.c_str(), period * 1000, zoned, fine);
      EXPECT_LE(zoned, fine) << programs[i].name << ", period " << period;
    }
    EXPECT_TRUE(m_process->CoreDumps().empty());
  }
};

TEST_F(ZoneTimeTest, ZonesNeverTakeLongerThanFinePointsAtTwoMilliseconds) { Run(0.002); }

TEST_F(ZoneTimeTest, ZonesNeverTakeLongerThanFinePointsAtFourMilliseconds) { Run(0.004); }

}  // namespace
