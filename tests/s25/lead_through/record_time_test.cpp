// Lead-through recording against the schedule of its cycle: a cycle that comes late records
// the turns it lost as well, so the samples keep their period and the check replay plays
// the motion in the time it was taught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/lead_through_fixture.h"

namespace {

using L = DragReplayTimeBased;

// The component on a schedule the test moves: each cycle begins `late` turns after its due.
class ScheduledLeadThrough : public L {
 public:
  using L::L;
  long long period_ns = 3000000;
  long long point = 0;  // the due point of the next cycle, in turns
  int late = 0;         // turns the next cycle begins after its due

  // The schedule's time at the next cycle's begin, in turns.
  long long BeginTurn() const { return point + late; }

 protected:
  void BeginTurns() override {
    m_turns.Begin((point + 1) * period_ns, period_ns, (point + late) * period_ns + 1000);
    // The activity goes on at the first point after the cycle's begin.
    point += late + 1;
    late = 0;
  }
};

class RecordTimeTest : public varnos::test::LeadThroughTest {
 protected:
  void RecordAndReplay(int every, int late);

  // The operator's hand at turn `t`: still, a smooth move over kMoveTurns, still again.
  std::vector<double> Hand(long long t) const {
    const double x = std::min(1.0, std::max(0.0, static_cast<double>(t - kStill) / kMoveTurns));
    const double w = x * x * (3.0 - 2.0 * x);
    std::vector<double> q(a.size());
    for (size_t j = 0; j < a.size(); ++j) q[j] = a[j] + (b[j] - a[j]) * w;
    return q;
  }

  static constexpr long long kStill = 20;
  static constexpr long long kMoveTurns = 200;
  static constexpr long long kTaughtTurns = kStill + kMoveTurns + 150;
  static constexpr long long kMaxFilterDelay = 60;  // [turns]
  const std::vector<double> a{0.0, 0.3, -0.4, 0.0, 0.5, 0.0};
  const std::vector<double> b{0.2, 0.3, -0.4, 0.1, 0.5, 0.0};
};

// Records the taught motion with every `every`-th cycle (0: none) `late` turns late, then
// replays it.
void RecordTimeTest::RecordAndReplay(int every, int late) {
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  world.robot.robot_state = 2;
  ScheduledLeadThrough& lt = Make<ScheduledLeadThrough>(0.003);
  LeadThroughProjPara para = ProjectPara("LATE");
  ASSERT_EQ(lt.CreateProject(para), 0);
  ASSERT_EQ(lt.SampleDivider(), 2u);  // a sample every 6 ms
  actual = a;
  Cycle();
  ASSERT_EQ(lt.ControlRecordState(true), 0);
  const long long begin = lt.point;
  int cycles = 0;
  while (lt.point - begin < kTaughtTurns) {
    ++cycles;
    if (every > 0 && cycles % every == 0) {
      lt.late = static_cast<int>(std::min<long long>(late, kTaughtTurns - (lt.point - begin) - 1));
    }
    actual = Hand(lt.BeginTurn() - begin);
    Cycle();
  }
  ASSERT_EQ(lt.ControlRecordState(false), 0) << "the segment begins and ends at rest";
  // One sample for every two turns taught.
  EXPECT_NEAR(static_cast<double>(lt.SampleNum()), kTaughtTurns / 2.0, 1.0);

  // The check replay writes a set-point a cycle, on time, along the taught motion.
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  actual = a;  // at the segment's start
  world.hardware.jnt_actual_pos.write(actual);
  ASSERT_EQ(lt.ControlReplayState(true), L::kDone);
  ASSERT_TRUE(world.lookahead.Take().empty()) << "no approach from the segment's start";
  std::vector<std::vector<double>> played;
  for (int k = 0; k < 3 * kTaughtTurns && !lt.DragReplayTrajFlag(); ++k) {
    if (Cycle()) played.push_back(last_set_point);
  }
  EXPECT_TRUE(lt.DragReplayTrajFlag()) << "the replay came round to the approach of its next lap";
  EXPECT_NEAR(static_cast<double>(played.size()), kTaughtTurns, 4.0) << "the replay lasts the taught time";
  // The taught motion, set-point by set-point, behind by the recorder's filter: the same
  // delay for the whole motion (a replay faster or slower than taught fits none).
  double best = 1e9;
  long long best_delay = 0;
  for (long long delay = 0; delay <= kMaxFilterDelay; ++delay) {
    double worst = 0.0;
    for (size_t k = 0; k < played.size(); ++k) {
      const std::vector<double> taught = Hand(static_cast<long long>(k) - delay);
      for (size_t j = 0; j < a.size(); ++j) worst = std::max(worst, std::fabs(played[k][j] - taught[j]));
    }
    if (worst < best) {
      best = worst;
      best_delay = delay;
    }
  }
  // The filter smooths the on-time recording by 3e-3 rad at most.
  EXPECT_LT(best, 5e-3) << "[rad] from the taught motion, " << best_delay << " turns behind";
  lt.EStopReplay();
}

TEST_F(RecordTimeTest, OnTime) { RecordAndReplay(0, 0); }
TEST_F(RecordTimeTest, EveryFifthCycleThreeTurnsLate) { RecordAndReplay(5, 3); }
TEST_F(RecordTimeTest, EveryTwentiethCycleNineTurnsLate) { RecordAndReplay(20, 9); }
TEST_F(RecordTimeTest, EveryOtherCycleOneTurnLate) { RecordAndReplay(2, 1); }

}  // namespace
