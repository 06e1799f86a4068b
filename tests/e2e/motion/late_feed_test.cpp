// Zoned chains in the started controller while the threads that feed the robot come late, as
// on a cell computer whose CPUs other real-time programs share: program execution made late
// (its cycles held back by random 0.1 to 1 s through the test seam "VARNOS_TEST_LATE_CYCLES",
// or a real-time burner on its CPU that leaves it a tenth of it), and the look-ahead's and the
// hardware cycle's (with the planner) late too, beside real-time burners at their priority on
// the first two CPUs. The programs run through the text commands of a stored user socket, in
// both control periods, and every control cycle's set-point is recorded as a user records it
// (from "/jntpos_control_info" and "/endpoint_state" with rostopic):
//  - dense chains of 1 mm moves, whose feed runs dry again and again, with the program's
//    speed percent changed between 10 and 100 while they run: every set-point keeps the
//    joints' speed limits and 1.5 times their acceleration and jerk limits, the tool never
//    leaves the line of the chains nor goes back along it, and the program reaches its end;
//  - a chain of 100 zoned moves turning by 150 degrees, stopped and started again several
//    times (in its approach, inside the chain, while it waits for its feed): every
//    set-point keeps the same band, and each start goes on to the program's end.
// And, with nothing late: moves too short to travel, after which the program goes on from
// where the robot stands.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_variant.h"
#include "support/controller_db_test.h"
#include "support/cpu_burner.h"
#include "support/pendant_client.h"
#include "support/program_rig.h"
#include "support/ros_master.h"
#include "support/set_point_recording.h"
#include "support/task_rig.h"
#include "support/tcp_text_peer.h"
#include "support/wait.h"

namespace {

using varnos::test::PerBuild;
using varnos::test::RecordedCycle;

constexpr double kBand = 1.5;            // of the acceleration and jerk limits
constexpr double kVelTolerance = 1e-6;   // relative
constexpr double kBandTolerance = 1e-3;  // relative to the band: the set-points measure the motion
constexpr double kJerkTolerance = 0.01;  // of the limit: the joints' jerk is not quite the path's
constexpr double kOnLine = 1e-6;         // [m] the tool from the line of the dense chains
constexpr double kProgramSeconds = 240.0;  // the most a program may take beside the burners
constexpr int kChainMoves = 300;
constexpr int kProgSpeedParameter = 3;     // pendant 23: the program's speed percent
constexpr int kSetRunParameter = 23;
constexpr int kAck = 29;  // HMI_ACK

std::string Fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// The start moved by `along` mm along x and `across` mm across: in the four-axis arm's plane
// (x-z), across the six-axis arm's front (x-y).
std::string Offs(double along, double across) {
  return "Offs(start, " + Fixed(along) + ", " + PerBuild<std::string>("0, " + Fixed(across), Fixed(across) + ", 0") +
         ")";
}

// The tool's position and step of the cycles around `at`, for a set-point out of the band.
std::string Around(const std::vector<RecordedCycle>& cycles, std::size_t at) {
  std::string text;
  char line[160];
  for (std::size_t k = at > 12 ? at - 12 : 1; k < cycles.size() && k <= at + 6; ++k) {
    const KDL::Vector& p = cycles[k].tcp;
    std::snprintf(line, sizeof line, "\n  cycle %zu: tool at (%.4f, %.4f, %.4f) mm, step %.4f mm", k, p.x() * 1e3,
                  p.y() * 1e3, p.z() * 1e3, (p - cycles[k - 1].tcp).Norm() * 1e3);
    text += line;
  }
  return text;
}

std::vector<std::string> Declarations() {
  return {"  PERS int done = 0", "  robtarget start = p:{{0,0,0},{1,0,0,0}}{cfg 0,0,0,0}{EJ 0,0,0,0,0,0}",
          // The TCP pointing down at (310, 0, 810) mm for the four-axis arm, at (250, 0, 620)
          // mm for the six-axis one.
          PerBuild<std::string>("  CONST jointtarget jstart = j:{-32.358,29.278,3.080,0,0,0}{EJ 0,0,0,0,0,0}",
                                "  CONST jointtarget jstart = j:{0,-34.464,47.304,0,-12.840,0}{EJ 0,0,0,0,0,0}"),
          "  speed vjoint = v:{50,500,500,1000,300}", "  speed v100 = v:{100,100,500,1000,300}",
          "  speed v1000 = v:{100,1000,500,1000,300}", "  speed v2000 = v:{100,2000,500,1000,300}",
          "  zone z1 = s:{1,50}", "  zone z5 = s:{5,10}", "  zone fine = s:{0,0}",
          // joint 1 of the start turned by 0.0005 degrees (8.7e-6 rad)
          PerBuild<std::string>("  CONST jointtarget jnear = j:{-32.3575,29.278,3.080,0,0,0}{EJ 0,0,0,0,0,0}",
                                "  CONST jointtarget jnear = j:{0.0005,-34.464,47.304,0,-12.840,0}{EJ 0,0,0,0,0,0}")};
}

// Moves shorter than a move travels (10 um for a line, 1e-5 rad for a joint move), each
// between two that travel: a line of 5 um between fine ones, one of 9 um between zoned ones,
// and an absolute joint move.
std::vector<std::string> ShortMoves() {
  return {"  MoveAbsJ jstart, vjoint, fine, tool0",
          "  start = CalcRobT(jstart, tool0)",
          "  MoveL " + Offs(20, 0) + ", v100, fine, tool0",
          "  MoveL " + Offs(20.005, 0) + ", v100, fine, tool0",
          "  MoveL " + Offs(20.005, 20) + ", v100, z5, tool0",
          "  MoveL " + Offs(20.014, 20) + ", v100, z5, tool0",
          "  MoveL " + Offs(40, 20) + ", v100, fine, tool0",
          "  MoveAbsJ jstart, vjoint, fine, tool0",
          "  MoveAbsJ jnear, vjoint, fine, tool0",
          "  MoveL " + Offs(0, 20) + ", v100, fine, tool0",
          "  done = done + 1"};
}

// To the start, then 300 moves of 1 mm along x at 100 mm/s and 300 back at 1000 mm/s, each
// zoned but the last of each chain.
std::vector<std::string> DenseChains() {
  std::vector<std::string> lines{"  MoveAbsJ jstart, vjoint, fine, tool0", "  start = CalcRobT(jstart, tool0)"};
  for (int k = 1; k <= kChainMoves; ++k) {
    lines.push_back("  MoveL " + Offs(k, 0) + ", v100, " + (k < kChainMoves ? "z1" : "fine") + ", tool0");
  }
  for (int k = kChainMoves - 1; k >= 0; --k) {
    lines.push_back("  MoveL " + Offs(k, 0) + ", v1000, " + (k > 0 ? "z1" : "fine") + ", tool0");
  }
  lines.push_back("  done = done + 1");
  return lines;
}

// To the start, then 100 moves of 10 mm at 2000 mm/s, zones of 5 mm and 10 %, each turning by
// 150 degrees from the one before (to one side for ten moves, then to the other), the last
// fine.
std::vector<std::string> SharpChain() {
  std::vector<std::string> lines{"  MoveAbsJ jstart, vjoint, fine, tool0", "  start = CalcRobT(jstart, tool0)"};
  double along = 0.0, across = 0.0;
  for (int k = 0; k < 100; ++k) {
    const double side = (k / 10) % 2 ? -1.0 : 1.0;
    const double heading = k % 2 ? side * 150.0 * M_PI / 180.0 : 0.0;
    along += 10.0 * std::cos(heading);
    across += 10.0 * std::sin(heading);
    lines.push_back("  MoveL " + Offs(along, across) + ", v2000, " + (k < 99 ? "z5" : "fine") + ", tool0");
  }
  lines.push_back("  done = done + 1");
  return lines;
}

// The started controller with a stored user socket in text command mode (the program runs
// once), the pendant server and trajectory streaming on free ports, and the ROS diagnostics.
class LateFeedTest : public varnos::test::ControllerDbTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    ControllerDbTest::SetUp();
    m_socket_port = varnos::test::FreeTcpPort();
    m_hmi_port = varnos::test::FreeTcpPort();
    ASSERT_NE(m_socket_port, 0);
    ASSERT_NE(m_hmi_port, 0);
    Store("global_variables_t", "SOCKET_NAME", "\"cell\"");
    Store("global_variables_t", "SOCKET_IP", "\"127.0.0.1\"");
    Store("global_variables_t", "SOCKET_PORT", std::to_string(m_socket_port));
    Store("global_variables_t", "SOCKET_TYPE", "2");
    Store("global_variables_t", "SOCKET_SUFFIX", "\"\\\\n\"");
    Store("global_variables_t", "SOCKET_RECONNECT_ENABLE", "true");
    Store("global_variables_t", "PROG_LOOP_MODE", "0");
    SetEnv("VARNOS_HMI_PORT", std::to_string(m_hmi_port));
    for (const char* name : {"VARNOS_ROS_MOTION_PORT", "VARNOS_ROS_STATE_PORT"}) SetEnv(name, "0");
    SetEnv("PYTHONUNBUFFERED", "1");  // rostopic's lines reach the recording as they come
  }
  void TearDown() override {
    m_pendant.Close();
    if (m_process && m_process->Watchdog() > 0) {
      EXPECT_TRUE(m_process->Stop()) << m_process->Log();
      EXPECT_TRUE(m_process->CoreDumps().empty());
    }
    for (const std::string& name : m_env) ::unsetenv(name.c_str());
    ControllerDbTest::TearDown();
  }
  void SetEnv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    m_env.push_back(name);
  }

  // A text command on a connection of its own and its answer.
  std::string Say(const std::string& text) {
    varnos::test::TcpTextPeer peer("\n");
    if (!varnos::test::WaitFor([&] { return peer.Connect(m_socket_port); }, std::chrono::seconds(20))) {
      return "<not connected>";
    }
    std::string answer;
    if (!peer.Send(text) || !peer.Receive(answer, 20000)) return "<no answer>";
    return answer;
  }
  bool ProgramStopped() { return Say("program_state") == "program_state : stopped"; }
  // The program has stopped at its end, or with an alarm of the motion or of a line.
  bool ProgramOver() {
    return ProgramStopped() &&
           (varnos::test::StoredInt(m_module, "done") > 0 || m_process->LogCount("Code[50") > 0);
  }
  // The operator's stop, the program stopped and standing for a second, and the start; false
  // when the program had reached its end (or stopped with an alarm) and was not started
  // again. A start is refused while the robot still brakes: it is given until one is taken.
  bool StopAndStart() {
    EXPECT_EQ("true", Say("stop"));
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return ProgramStopped(); }, 30.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (ProgramOver()) return false;
    EXPECT_TRUE(varnos::test::WaitUntil([&] { return Say("start") == "true"; }, 30.0)) << m_process->Log();
    return true;
  }

  // Starts the controller with the recording running, the motors on and `program` loaded
  // and pointed to main. Fatal failures stop the test.
  void StartWith(const std::string& name, const std::vector<std::string>& lines) {
    m_module = varnos::test::WriteProject(name, lines, Declarations()) + "/main.mod";
    ASSERT_TRUE(m_master.Ready());
    ASSERT_TRUE(m_recording.Start());
    std::vector<std::string> args = {"--ros_enable"};
    if (GetParam() != 0.002) args.insert(args.end(), {"-t", Fixed(GetParam())});
    ASSERT_TRUE(m_process->Start(args)) << m_process->Log();
    ASSERT_TRUE(m_recording.Live()) << m_process->Log();
    ASSERT_EQ("true", Say("motor_on"));
    ASSERT_TRUE(varnos::test::WaitUntil([&] { return Say("state") == "MOTOR_ON"; }, 30.0));
    ASSERT_EQ("true", Say("load_prog:" + name));
    ASSERT_EQ("true", Say("pp_to_main"));
  }

  // After the program's end: the set-points of the recording, every one within the joints'
  // speed limits and the band, no motion alarm in the log, the program at its end.
  void CheckRun(std::vector<RecordedCycle>& cycles) {
    // The last cycles reach the recording after the program's end.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m_recording.Stop();
    EXPECT_EQ(1, varnos::test::StoredInt(m_module, "done")) << "the program did not reach its end";
    for (const char* code : {"Code[50021]", "Code[50024]", "Code[50031]", "Code[50032]", "Code[50033]",
                             "Code[50078]", "Code[50084]", "Code[50085]", "Motion planner in error state"}) {
      EXPECT_EQ(0, m_process->LogCount(code)) << code;
    }
    std::string why;
    ASSERT_TRUE(m_recording.Cycles(GetParam(), cycles, why)) << why;
    const std::vector<varnos::test::JointLimit> limits = varnos::test::DefaultRobotJointLimits();
    ASSERT_FALSE(limits.empty());
    const varnos::test::LimitPeaks peaks = varnos::test::JointPeaks(cycles, limits, GetParam());
    RecordProperty("jerk", std::to_string(peaks.jerk.share));
    RecordProperty("acc", std::to_string(peaks.acc.share));
    EXPECT_LE(peaks.vel.share, 1.0 + kVelTolerance) << "cycle " << peaks.vel.cycle << " joint " << peaks.vel.joint + 1;
    EXPECT_LE(peaks.acc.share, kBand * (1.0 + kBandTolerance))
        << "cycle " << peaks.acc.cycle << " joint " << peaks.acc.joint + 1;
    EXPECT_LE(peaks.jerk.share, kBand * (1.0 + kBandTolerance))
        << "cycle " << peaks.jerk.cycle << " joint " << peaks.jerk.joint + 1;
    // The controller's log goes with its temporary root: a set-point out of the band is
    // rare and late to find, so the log and the cycles around it come with the failure.
    if (HasFailure()) {
      ADD_FAILURE() << "around the fastest cycle:" << Around(cycles, peaks.vel.cycle)
                    << "\naround the highest jerk:" << Around(cycles, peaks.jerk.cycle) << "\nthe controller's log:\n"
                    << m_process->Log();
    }
  }

  int m_socket_port = 0;
  int m_hmi_port = 0;
  std::string m_module;
  std::vector<std::string> m_env;
  varnos::test::RosMaster m_master;
  varnos::test::SetPointRecording m_recording;
  varnos::test::PendantClient m_pendant;
};

// Real-time burners at the priority of the look-ahead and of the hardware cycle on the CPUs
// they keep to (the first and the second), busy 2 ms of every 5.
varnos::test::BurnerSpec MotionThreadsLate() { return varnos::test::RealTimeBurners({0, 1}, 99, 2, 5); }

TEST_P(LateFeedTest, DenseChainsWhoseFeedRunsDryGoOnWithoutSkippingAMove) {
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << GetParam() * 1000 << " ms");
  // Program execution stands for 0.1 to 1 s at times: the chains run dry.
  SetEnv("VARNOS_TEST_LATE_CYCLES", "PET:0.01:100:1000");
  StartWith("dense_late", DenseChains());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_pendant.Connect(m_hmi_port));
  varnos::test::CpuBurners burners(MotionThreadsLate());
  ASSERT_EQ(2u, burners.Count());
  ASSERT_EQ("true", Say("start"));
  // The program's speed changes between 10 and 100 % while the chains run, and twice the
  // program is stopped and started again.
  int percent = 100, changes = 0;
  const bool ended = varnos::test::WaitUntil(
      [&] {
        if (ProgramOver()) return true;
        if (++changes % 7 == 0 && changes < 21) return !StopAndStart();
        percent = percent == 100 ? 10 : 100;
        const int32_t value = percent;
        EXPECT_EQ(kAck, m_pendant.Ask(kSetRunParameter, kProgSpeedParameter,
                                      std::string(reinterpret_cast<const char*>(&value), sizeof value)));
        std::this_thread::sleep_for(std::chrono::milliseconds(percent == 100 ? 700 : 300));
        return false;
      },
      kProgramSeconds);
  burners.Stop();
  ASSERT_TRUE(ended) << m_process->Log();
  std::vector<RecordedCycle> cycles;
  CheckRun(cycles);
  if (HasFatalFailure()) return;
  // From where the chains begin, the tool runs on their line and never back past a point it
  // went beyond on the way out, nor beyond the far end.
  std::size_t first = cycles.size();
  double top_z = 0.0, top_y = 0.0;
  for (std::size_t k = 1; k < cycles.size() && first == cycles.size(); ++k) {
    // The joint move ends at the start: the first rest after it.
    if (cycles[k].q == cycles[k - 1].q && k > 1 && cycles[k - 1].q != cycles[k - 2].q) first = k;
  }
  ASSERT_LT(first, cycles.size());
  const KDL::Vector start = cycles[first].tcp;
  double out = start.x(), back = 1e9;
  bool returning = false;
  for (std::size_t k = first; k < cycles.size(); ++k) {
    const KDL::Vector& p = cycles[k].tcp;
    top_y = std::max(top_y, std::fabs(p.y() - start.y()));
    top_z = std::max(top_z, std::fabs(p.z() - start.z()));
    if (!returning && p.x() < out - kOnLine) returning = true;
    if (!returning) {
      out = std::max(out, p.x());
    } else {
      ASSERT_LE(p.x(), back + kOnLine) << "cycle " << k << " goes back along the chain";
      back = std::min(back, p.x());
    }
    ASSERT_LE(p.x(), start.x() + kChainMoves * 0.001 + kOnLine) << "cycle " << k;
    ASSERT_GE(p.x(), start.x() - kOnLine) << "cycle " << k;
  }
  EXPECT_LE(top_y, kOnLine);
  EXPECT_LE(top_z, kOnLine);
  EXPECT_NEAR(out, start.x() + kChainMoves * 0.001, kOnLine);
}

TEST_P(LateFeedTest, AStartAfterAStopInsideAZonedChainGoesOnToTheProgramsEnd) {
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << GetParam() * 1000 << " ms");
  StartWith("sharp_late", SharpChain());
  if (HasFatalFailure()) return;
  // Program execution gets a tenth of its CPU; the look-ahead and the hardware cycle come late.
  varnos::test::CpuBurners program_late(varnos::test::RealTimeBurners({0}, 50, 9, 10));
  varnos::test::CpuBurners motion_late(MotionThreadsLate());
  ASSERT_EQ(1u, program_late.Count());
  ASSERT_EQ(2u, motion_late.Count());
  ASSERT_EQ("true", Say("start"));
  // Stops at random, from inside the approach on, each followed by a start a second later.
  std::mt19937 random(static_cast<unsigned>(GetParam() * 1e6));
  std::uniform_int_distribution<int> pause_ms(300, 2500);
  int stops = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kProgramSeconds);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(stops == 0 ? 1200 : pause_ms(random)));
    if (stops < 4 && !ProgramStopped()) {
      ++stops;
      ended = !StopAndStart();
      if (HasFailure()) break;
      continue;
    }
    ended = varnos::test::WaitUntil([&] { return ProgramOver(); }, 0.5);
  }
  program_late.Stop();
  motion_late.Stop();
  ASSERT_TRUE(ended) << m_process->Log();
  EXPECT_GE(stops, 2);
  std::vector<RecordedCycle> cycles;
  CheckRun(cycles);
}

// A move too short to travel holds the robot where it stands, and the move after it goes on
// from there. It began at the short move's target, which the robot never reached, and the
// robot stepped there in one cycle from rest: jerk up to several times the joints' limits. The
// moves here all end on their points (a blend into or out of a move of no travel is refused),
// so every joint keeps its jerk limit itself, not just the band.
TEST_P(LateFeedTest, AMoveTooShortToTravelLeavesTheNextToGoOnFromWhereTheRobotStands) {
  SCOPED_TRACE(::testing::Message() << varnos::test::BuildName() << ", period " << GetParam() * 1000 << " ms");
  StartWith("short_moves", ShortMoves());
  if (HasFatalFailure()) return;
  ASSERT_EQ("true", Say("start"));
  ASSERT_TRUE(varnos::test::WaitUntil([&] { return ProgramOver(); }, kProgramSeconds)) << m_process->Log();
  std::vector<RecordedCycle> cycles;
  CheckRun(cycles);
  if (HasFatalFailure()) return;
  const varnos::test::LimitPeaks peaks =
      varnos::test::JointPeaks(cycles, varnos::test::DefaultRobotJointLimits(), GetParam());
  EXPECT_LE(peaks.jerk.share, 1.0 + kJerkTolerance)
      << "cycle " << peaks.jerk.cycle << " joint " << peaks.jerk.joint + 1 << Around(cycles, peaks.jerk.cycle);
}

INSTANTIATE_TEST_SUITE_P(Periods, LateFeedTest, ::testing::Values(0.002, 0.004),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(std::lround(info.param * 1000))) + "ms";
                         });

}  // namespace
