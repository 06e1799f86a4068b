// Lead-through recording and replay against the schedule of its cycle: a cycle that comes
// late records the turns it lost as well, so the samples keep their period and the check
// replay plays the motion in the time it was taught; a replay's cycle that comes late writes
// the set-points of the turns it lost as well, so the replay keeps the recorded timing.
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

// A cycle of every `every` (0: none) begins `late` turns after its due.
struct Lateness {
  int every = 0;
  int late = 0;
};

// A set-point of a replay and the turn of the schedule it stands for, from the replay's begin.
struct Played {
  long long turn;
  std::vector<double> q;
};

class RecordTimeTest : public varnos::test::LeadThroughTest {
 protected:
  // Records the taught motion (from `a` to `b`) through cycles as late as `recording` says;
  // the component stands in the open project afterwards.
  ScheduledLeadThrough& Record(Lateness recording);
  // The check replay of the open project, from the segment's start up to the approach of its
  // next lap, through cycles as late as `replay` says: every set-point, each at its turn
  // (those a cycle writes stand for the first of the turns it stands for, in order: after the
  // segment's last one the cycle writes none). Every set-point is
  // within the joints' speed limits from the one before, as the drives take them, one a cycle.
  std::vector<Played> Replay(ScheduledLeadThrough& lt, Lateness replay);
  void RecordAndReplay(int every, int late);
  // Records on time; a replay through cycles as late as `replay` says sets the same
  // set-point at every turn as one on time does.
  void ReplayLate(Lateness replay);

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
  std::vector<double> b{0.2, 0.3, -0.4, 0.1, 0.5, 0.0};
};

ScheduledLeadThrough& RecordTimeTest::Record(Lateness recording) {
  world.hardware.motor_control_mode = MOTOR_CONTROL_TORQUE;
  world.robot.robot_state = 2;
  ScheduledLeadThrough& lt = Make<ScheduledLeadThrough>(0.003);
  LeadThroughProjPara para = ProjectPara("LATE");
  EXPECT_EQ(lt.CreateProject(para), 0);
  EXPECT_EQ(lt.SampleDivider(), 2u);  // a sample every 6 ms
  actual = a;
  Cycle();
  EXPECT_EQ(lt.ControlRecordState(true), 0);
  const long long begin = lt.point;
  int cycles = 0;
  while (lt.point - begin < kTaughtTurns) {
    ++cycles;
    if (recording.every > 0 && cycles % recording.every == 0) {
      lt.late = static_cast<int>(std::min<long long>(recording.late, kTaughtTurns - (lt.point - begin) - 1));
    }
    actual = Hand(lt.BeginTurn() - begin);
    Cycle();
  }
  EXPECT_EQ(lt.ControlRecordState(false), 0) << "the segment begins and ends at rest";
  // One sample for every two turns taught.
  EXPECT_NEAR(static_cast<double>(lt.SampleNum()), kTaughtTurns / 2.0, 1.0);
  return lt;
}

std::vector<Played> RecordTimeTest::Replay(ScheduledLeadThrough& lt, Lateness replay) {
  std::vector<Played> played;
  world.hardware.motor_control_mode = MOTOR_CONTROL_POSITION;
  actual = a;  // at the segment's start
  world.hardware.jnt_actual_pos.write(actual);
  EXPECT_EQ(lt.ControlReplayState(true), L::kDone);
  EXPECT_TRUE(world.lookahead.Take().empty()) << "no approach from the segment's start";
  const Model::MechUnitModel& model = *robot->group.GetMechUnitModel(0);
  const long long begin = lt.point;
  int cycles = 0;
  while (lt.point - begin < 3 * kTaughtTurns && !lt.DragReplayTrajFlag()) {
    ++cycles;
    if (replay.every > 0 && cycles % replay.every == 0) lt.late = replay.late;
    const long long turns = lt.late + 1;  // those this cycle stands for
    const long long first = lt.point - begin;
    world.hardware.jnt_actual_pos.write(actual);
    world.hardware.jnt_actual_vel.write(std::vector<double>(actual.size(), 0.0));
    lt.update();
    EXPECT_TRUE(lt.WaitCycleReports());
    const std::vector<JntPosCmd> points = world.hardware.Take();
    EXPECT_LE(static_cast<long long>(points.size()), turns) << "more set-points than turns at turn " << first;
    for (size_t i = 0; i < points.size(); ++i) {
      const std::vector<double> q(points[i].first.begin(), points[i].first.begin() + static_cast<long>(a.size()));
      for (size_t j = 0; j < a.size(); ++j) {
        // A cycle of the drives apart.
        const double step = q[j] - actual[j];
        const double bound = (step > 0.0 ? model.m_upper_limits.qdot(j) : -model.m_lower_limits.qdot(j)) * 0.003;
        EXPECT_LE(std::fabs(step), bound * (1.0 + 1e-9)) << "joint " << j << " at turn " << first + i;
      }
      played.push_back({first + static_cast<long long>(i), q});
      actual = q;  // the drives follow every set-point exactly
    }
  }
  EXPECT_TRUE(lt.DragReplayTrajFlag()) << "the replay came round to the approach of its next lap";
  // A segment's end is found arrived at in the cycle after the one that wrote its last set-point.
  EXPECT_NEAR(static_cast<double>(lt.point - begin), kTaughtTurns, 4.0 + replay.late)
      << "[turns] the replay lasts the taught time";
  lt.EStopReplay();
  Cycles(2);  // back in the open project
  world.lookahead.Take();  // the approach of the next lap
  return played;
}

// Records the taught motion with every `every`-th cycle (0: none) `late` turns late, then
// replays it.
void RecordTimeTest::RecordAndReplay(int every, int late) {
  ScheduledLeadThrough& lt = Record({every, late});
  // The check replay writes a set-point a cycle, on time, along the taught motion.
  const std::vector<Played> played = Replay(lt, {});
  EXPECT_NEAR(static_cast<double>(played.size()), kTaughtTurns, 4.0) << "a set-point a turn";
  // The taught motion, set-point by set-point, behind by the recorder's filter: the same
  // delay for the whole motion (a replay faster or slower than taught fits none).
  double best = 1e9;
  long long best_delay = 0;
  for (long long delay = 0; delay <= kMaxFilterDelay; ++delay) {
    double worst = 0.0;
    for (const Played& p : played) {
      const std::vector<double> taught = Hand(p.turn - delay);
      for (size_t j = 0; j < a.size(); ++j) worst = std::max(worst, std::fabs(p.q[j] - taught[j]));
    }
    if (worst < best) {
      best = worst;
      best_delay = delay;
    }
  }
  // The filter smooths the on-time recording by 3e-3 rad at most.
  EXPECT_LT(best, 5e-3) << "[rad] from the taught motion, " << best_delay << " turns behind";
}

void RecordTimeTest::ReplayLate(Lateness replay) {
  // A move of half the first joint's speed limit: a set-point that left out one turn's
  // sample would go beyond it.
  b = {1.2, 0.3, -0.4, 0.1, 0.5, 0.0};
  ScheduledLeadThrough& lt = Record({});
  const std::vector<Played> on_time = Replay(lt, {});
  const std::vector<Played> late = Replay(lt, replay);
  ASSERT_FALSE(on_time.empty());
  // Every turn gets its set-point, the one it gets on time.
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < std::max(on_time.size(), late.size()); ++k) {
    if (k >= on_time.size() || k >= late.size() || late[k].turn != on_time[k].turn || late[k].q != on_time[k].q) {
      if (++mismatches > 3) continue;
      ADD_FAILURE() << "set-point " << k << ": on time " << (k < on_time.size() ? on_time[k].turn : -1)
                    << " at turn, late " << (k < late.size() ? late[k].turn : -1) << " at turn"
                    << (k < on_time.size() && k < late.size()
                            ? ", joint 1 " + std::to_string(on_time[k].q[0]) + " / " + std::to_string(late[k].q[0])
                            : std::string());
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << on_time.size() << " set-points on time, " << late.size() << " late";
}

TEST_F(RecordTimeTest, OnTime) { RecordAndReplay(0, 0); }
TEST_F(RecordTimeTest, EveryFifthCycleThreeTurnsLate) { RecordAndReplay(5, 3); }
TEST_F(RecordTimeTest, EveryTwentiethCycleNineTurnsLate) { RecordAndReplay(20, 9); }
TEST_F(RecordTimeTest, EveryOtherCycleOneTurnLate) { RecordAndReplay(2, 1); }

// The replay through late cycles: each writes the set-points of the turns it lost too.
TEST_F(RecordTimeTest, ReplayWithEveryFifthCycleThreeTurnsLate) { ReplayLate({5, 3}); }
TEST_F(RecordTimeTest, ReplayWithEveryTwentiethCycleNineTurnsLate) { ReplayLate({20, 9}); }
TEST_F(RecordTimeTest, ReplayWithEveryOtherCycleOneTurnLate) { ReplayLate({2, 1}); }

}  // namespace
