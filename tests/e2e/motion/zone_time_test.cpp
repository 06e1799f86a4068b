// Zones against fine points in the started controller: a static motion task runs, by program
// execution, lines into sharp turns with short zones (150 to 175 deg, zones of 2 and 10 mm,
// 1000 and 4000 mm/s), 16 joint moves turning by 110 to 146 deg in joint space (zones
// s:{5,10} and s:{50,50}) and random chains of 30 lines (RandomChain), each once with its
// zones and once with fine points, in both control periods. Every control cycle's set-point
// is recorded as a user records it, from the ROS topic "/jntpos_control_info" with
// rostopic, and each program's time is counted in control cycles (so that the machine's load
// does not enter): the zones never take longer. Many more random chains run in process on
// the motion chain (tests/s16/chain/zone_random_test.cpp); these are the started
// controller's, fed by program execution as it runs.
#include <cmath>
#include <cstdint>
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
#include "support/ros_master.h"
#include "support/task_rig.h"
#include "support/wait.h"
#include "support/zone_programs.h"

namespace {

using varnos::test::Fixed;
using varnos::test::JointTurns;
using varnos::test::RandomChain;
using varnos::test::SharpCorner;
using varnos::test::ZoneProgram;

constexpr const char* kRostopic = "/usr/bin/rostopic";
constexpr const char* kTopic = "/jntpos_control_info";
// The rest between the programs [s], and the longest rest inside one (at a fine point) [s].
constexpr double kRest = 0.5;
constexpr double kRestWithin = 0.25;
constexpr double kStartRest = 4.0;  // [s] before the programs, while the recording sets up
constexpr double kRoundSeconds = 400.0;  // the most one round of the project may take
// A record follows the one before it when its measured velocity times the period is the step
// of its joints, to the rounding of the two.
constexpr double kStepTolerance = 1e-9;  // [rad]

std::vector<ZoneProgram> Programs() {
  std::vector<ZoneProgram> programs;
  for (int turn : {150, 165, 170, 175}) {
    for (int zone : {2, 10}) {
      for (int speed : {1000, 4000}) programs.push_back(SharpCorner(turn, zone, speed));
    }
  }
  programs.push_back(JointTurns("zj5"));
  programs.push_back(JointTurns("zj50"));
  // Long random chains, their zones often meeting: where the robot came to rest at a stop
  // corner inside one, it was held to the speed it had getting under way again for the rest
  // of the chain (random chain 64 took 3.6 times its fine points at 4 ms in varnos-six).
  for (std::uint32_t seed : {7u, 64u}) programs.push_back(RandomChain(seed, 30));
  return programs;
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
  // The cycles are counted, not timed, but a cycle starved for longer than the watch allows
  // stops the robot: the controller's cycles run on CPUs that real-time burners beside the
  // suite leave free.
  void SetUp() override {
    ControllerProcessTest::SetUp();
    UseQuietCpus();
  }
  void Run(double period) {
    ASSERT_TRUE(varnos::test::MissingProgram(kRostopic, "ros-rostopic").empty());
    varnos::test::RosMaster master;
    ASSERT_TRUE(master.Ready());
    const std::vector<ZoneProgram> programs = Programs();
    const std::string dir = varnos::test::WriteZoneProject("zone_time", programs, kRest, kStartRest);
    ASSERT_NO_FATAL_FAILURE(AddStaticMotionTask(31, "zone_time", dir));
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
    // None recorded: the recording began within that rest. On a busy machine rostopic may
    // take its first message seconds after the controller's first, when the move to the
    // start has ended. It then begins still for longer than any rest a program joins, never
    // inside a program's motion.
    const bool began_at_home = home.empty() && !moves.empty() && moves[0].first > within;
    if (began_at_home) home = cycles.front();
    ASSERT_FALSE(home.empty()) << "no long rest at the start recorded";
    const std::vector<Stretch> all = Stretches(cycles, within, &home);
    const std::size_t expected = 4 * programs.size();
    std::size_t begin = all.size();
    const std::size_t first_rest = began_at_home ? long_rest : (all.empty() ? 0 : all[0].first);
    for (std::size_t i = 0; i < all.size() && begin == all.size(); ++i) {
      const std::size_t rest = i == 0 ? first_rest : all[i].first - all[i - 1].last;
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
