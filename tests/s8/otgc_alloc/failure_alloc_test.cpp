// The generator's failing cycle allocates nothing and writes nothing itself, exactly when the
// arm must stop: its error text is set within room reserved before the cycles, and its
// report lines go to the owner's line sink, with the texts they had when the generator
// wrote them itself.
#include <array>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "planning/online_planner_otgc.h"
#include "planning/otgc_accel_planner.h"
#include "planning/otgc_decel_checker.h"
#include "planning/otgc_decel_internal_planner.h"
#include "planning/profile_s_pieces.h"
#include "planning/stop_move_plan.h"
#include "s8/otgc/segment_harness.h"
#include "support/alloc_counter.h"
#include "support/build_variant.h"
#include "support/log_capture.h"

namespace varnos {
namespace test {
namespace {

using namespace s8test;
using Planning::otgc::LineSink;

constexpr double kDt = 0.002;

// Keeps the lines in storage made before the cycles (the sink's Line allocates nothing).
class KeptLines : public LineSink {
 public:
  static constexpr std::size_t kMax = 8192;
  KeptLines() : m_texts(kMax), m_levels(kMax) {}
  void Line(Level level, const char* text) override {
    if (m_count < kMax) {
      std::strncpy(m_texts[m_count].data(), text, m_texts[m_count].size() - 1);
      m_levels[m_count] = level;
    }
    ++m_count;
  }
  std::size_t Count() const { return m_count; }
  std::vector<std::pair<Level, std::string>> Lines() const {
    std::vector<std::pair<Level, std::string>> lines;
    for (std::size_t i = 0; i < m_count && i < kMax; ++i) lines.emplace_back(m_levels[i], m_texts[i].data());
    return lines;
  }

 private:
  std::vector<std::array<char, Planning::otgc::LineLog::kLength + 1>> m_texts;
  std::vector<Level> m_levels;
  std::size_t m_count = 0;
};

struct Failure {
  const char* name;
  std::vector<SegShape> queue;
  double start_s;
  const char* alarm;
  std::vector<const char*> texts;  // in the error text, in this order
};

std::vector<Failure> Failures() {
  SegShape sampling;  // its last point neither ends nor breaks it: points are still to come
  sampling.length = 0.3;
  sampling.sd_traj = 1.0;
  sampling.endpoint = false;
  SegShape breaking = sampling;  // a breakpoint into a trajectory that never comes
  breaking.breakpoint = true;
  SegShape whole;
  return {
      {"the queued points end before the curve can come to rest", {sampling}, 0.0, "50085",
       {"In ", "otgc_decel_checker.cpp : ", "  NOT ENOUGHT POINT!",
        " There is no sampled path after this path! The number of iteration in deceleration is ",
        ", The maximal iteration number is "}},
      {"the next trajectory has no points", {breaking}, 0.0, "50085",
       {"In ", "otgc_decel_checker.cpp : ", "  NOT ENOUGHT TRAJECTORY! There are no points in next trajectory!"}},
      {"the state lies before the front segment", {whole}, -1e-9, "50084",
       {"The present path state lies outside the front segment of the queue"}},
  };
}

// What one run of a failure leaves: the error, the allocations of all its cycles and of the
// failing one.
struct FailureRun {
  bool failed = false;
  std::string alarm, message;
  long allocations = 0, failing_allocations = 0;
  int cycles = 0;
};

// Drives the generator as its owner does until it fails (the owner's own bookkeeping, outside
// the generator's step, is not counted).
FailureRun DriveToFailure(const Failure& f, LineSink* sink) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew gen(&solver, kDt, {1});
  gen.SetLineSink(sink);
  SegmentQueue q;
  for (const SegShape& shape : f.queue) q.push_back(MakeSegment(shape));
  TrajectoryPointAcc cur{f.start_s, 0.0, 0.0, 0.0, false};
  FailureRun run;
  for (; run.cycles < 5000; ++run.cycles) {
    TrajectoryPointAcc next = cur;
    const long n = Allocations([&] { gen.Plan(q, cur, next, 0.0); });
    run.allocations += n;
    if (gen.m_error_flag) {
      run.failed = true;
      run.failing_allocations = n;
      run.alarm = gen.m_alarm_code;
      run.message = gen.m_error_msg;
      break;
    }
    cur = next;
    for (int k = 0; k < gen.m_segment_passed && !q.empty(); ++k) q.pop_front();
    if (!gen.m_segment_passed && !q.empty()) q.front().PopPointsBefore(cur.s);
    if (gen.m_otgc_state == Otgc_Stopped && run.cycles > 0) break;
  }
  return run;
}

TEST(GeneratorFailureAllocations, TheFailingCycleAllocatesNothingAndLeavesItsText) {
  for (const Failure& f : Failures()) {
    SCOPED_TRACE(f.name);
    KeptLines lines;
    const FailureRun run = DriveToFailure(f, &lines);
    ASSERT_TRUE(run.failed) << "after " << run.cycles << " cycles";
    EXPECT_EQ(run.alarm, f.alarm);
    std::size_t at = 0;
    for (const char* text : f.texts) {
      const std::size_t found = run.message.find(text, at);
      ASSERT_NE(found, std::string::npos) << "\"" << text << "\" in \"" << run.message << "\"";
      at = found + std::strlen(text);
    }
    EXPECT_EQ(run.failing_allocations, 0) << run.message;
    EXPECT_EQ(run.allocations, 0) << "over " << run.cycles + 1 << " cycles";
  }
}

// The lines handed to the sink are those the generator writes to the log without one, in the
// same order and at the same levels (the six-axis generator reports a shortage of points at
// length, the four-axis one only in its error text).
TEST(GeneratorFailureAllocations, TheSinkGetsTheLinesTheLogGetsWithoutOne) {
  for (const Failure& f : Failures()) {
    SCOPED_TRACE(f.name);
    KeptLines lines;
    DriveToFailure(f, &lines);
    LogCapture log;
    const FailureRun unsunk = DriveToFailure(f, nullptr);
    ASSERT_TRUE(unsunk.failed);
    std::vector<std::pair<google::LogSeverity, std::string>> logged = log.Lines();
    std::vector<std::pair<google::LogSeverity, std::string>> handed;
    for (const auto& line : lines.Lines()) {
      ASSERT_NE(line.first, LineSink::kStdout) << line.second;
      handed.emplace_back(line.first == LineSink::kError ? google::GLOG_ERROR : google::GLOG_INFO, line.second);
    }
    EXPECT_EQ(handed, logged);
    const bool shortage = f.alarm == std::string("50085");
    EXPECT_EQ(!handed.empty(), kSixAxisBuild && shortage) << handed.size() << " lines";
    if (kSixAxisBuild && shortage) {
      EXPECT_GT(log.Count(google::GLOG_ERROR, "50085_xx"), 0);  // the shortage report
      EXPECT_EQ(log.Count(google::GLOG_ERROR, "*****50085_xx5*************************************"), 1);
    }
  }
}

// The search that proves the braking gives up after its budget: its text, too, is set in place.
TEST(GeneratorFailureAllocations, AnUnprovenBrakingSetsItsTextInPlace) {
  ConstraintSolverNew solver;
  Planning::otgc::OtgcDecelChecker checker(&solver, kDt, {1});
  KeptLines lines;
  checker.m_lines.SetSink(&lines);
  SegmentQueue q;
  q.push_back(MakeSegment(LongBrakingRun(1e-7)));  // more braking than the search may simulate
  const int capacity = StateListCapacity(kDt);
  ProfilePointGenerator curve(capacity), result(capacity);
  SegmentIter it = q.begin();
  const TrajectoryPointAcc st{1.0, 1.0, 0.0, 0.0, false};
  int r = 0;
  const long n = Allocations([&] { r = checker.PlanDecel(q, it, st, curve, result); });
  EXPECT_EQ(r, Planning::otgc::kDecelOverSdmax);
  EXPECT_EQ(checker.m_error_msg.rfind(" The number of iteration is larger than specified MAX ITERATION NUMBER! The "
                                      "number of iteration in deceleration is ",
                                      0),
            0u)
      << checker.m_error_msg;
  EXPECT_NE(checker.m_error_msg.find(", The maximal iteration number is "), std::string::npos);
  EXPECT_EQ(n, 0);
}

// The four-axis generator traces every cycle of a quick stop bounded by an arc on standard
// output: the lines go to the sink instead, and the cycle itself writes nothing there.
TEST(GeneratorFailureAllocations, AQuickStopTracesThroughTheSink) {
  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew gen(&solver, kDt, {1});
  KeptLines lines;
  gen.SetLineSink(&lines);
  SegmentQueue q;
  SegShape shape;
  shape.length = 3.0;
  shape.sd_traj = 1.0;
  q.push_back(MakeSegment(shape));
  testing::internal::CaptureStdout();
  const Drive d = DriveQueue(gen, q, TrajectoryPointAcc(), 5000, -1, 500, 0.05);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  ASSERT_EQ(d.states.back().sd, 0.0);
  // Each cycle of the stop: an empty line, the state it starts from, its step and the state
  // it gives; its first cycle also the stop's mode.
  const std::size_t stop_cycles = d.states.size() - 500;
  std::size_t empty = 0, starts = 0, steps = 0, gives = 0, modes = 0;
  for (const auto& line : lines.Lines()) {
    EXPECT_EQ(line.first, LineSink::kStdout) << line.second;
    const std::string& text = line.second;
    empty += text.empty();
    starts += text.rfind("init_state=", 0) == 0;
    if (text.rfind("m_quick_stop_para.step=", 0) == 0) {
      EXPECT_EQ(text, "m_quick_stop_para.step=" + std::to_string(++steps));
    }
    gives += text.rfind("in_num=", 0) == 0;
    modes += text == "state1" || text == "state2" || text == "state3";
  }
  const std::size_t per_cycle = PerBuild<std::size_t>(1, 0);
  EXPECT_EQ(lines.Count(), PerBuild<std::size_t>(4 * stop_cycles + 1, 0)) << stop_cycles << " cycles of the stop";
  EXPECT_EQ(empty, per_cycle * stop_cycles);
  EXPECT_EQ(starts, per_cycle * stop_cycles);
  EXPECT_EQ(steps, per_cycle * stop_cycles);
  EXPECT_EQ(gives, per_cycle * stop_cycles);
  EXPECT_EQ(modes, PerBuild<std::size_t>(1, 0));
}


// The lines of a failed self-check, each a warning, as standard output would have had them.
std::string Warnings(const KeptLines& lines) {
  std::string text;
  for (const auto& line : lines.Lines()) {
    EXPECT_EQ(line.first, LineSink::kWarning) << line.second;
    text += line.second + "\n";
  }
  return text;
}

// A ramp that the cycle plans, whose closed form disagrees with its phases (far from the
// origin, rounding alone does), reports the failed self-check through the sink as warnings,
// with the texts it writes to standard output without them; the cycle itself neither formats
// on the heap nor writes to standard output.
TEST(GeneratorFailureAllocations, AFailedSelfCheckOfARampGoesToTheSinkAsAWarning) {
  // A deceleration from 1 to rest, mirrored, planned 1e7 from the origin.
  auto plan = [](Planning::ProfileSAccel& ramp) { return ramp.Plan(1e7, -1.0, 0.0, 5.0, 50.0, -50.0, 0.0, 0.0); };
  Planning::ProfileSAccel plain;
  std::cout.precision(6);  // the stream's default, which each line of the sink starts from
  testing::internal::CaptureStdout();
  ASSERT_TRUE(plan(plain));
  const std::string written = testing::internal::GetCapturedStdout();
  ASSERT_NE(written, "") << "the input fails the self-check";

  ConstraintSolverNew solver;
  OnlinePlannerOTGCNew gen(&solver, kDt, {1});
  struct Ramp {
    const char* name;
    Planning::ProfileSAccel* ramp;
  };
  const Ramp ramps[] = {{"the docking ramp", &gen.m_docker->m_ramp},
                        {"the braking check's probe", &gen.m_decel_checker->InternalPlanner().m_accel_profile}};
  for (const Ramp& r : ramps) {
    SCOPED_TRACE(r.name);
    KeptLines lines;
    gen.SetLineSink(&lines);
    bool planned = false;
    testing::internal::CaptureStdout();
    const long n = Allocations([&] { planned = plan(*r.ramp); });
    const std::string out = testing::internal::GetCapturedStdout();
    gen.SetLineSink(nullptr);
    EXPECT_TRUE(planned);
    EXPECT_EQ(out, "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Warnings(lines), written);
    EXPECT_EQ(lines.Count(), 7u);
  }
}


// The streaming interpolator's planned stop plans each joint's ramp in its cycle: a failed
// self-check goes to the lines the stop is given, as warnings with the texts it writes to
// standard output without them, and the cycle neither formats on the heap nor writes there.
TEST(GeneratorFailureAllocations, AFailedSelfCheckOfAPlannedStopGoesToItsLines) {
  Model::JointKinematicLimits limits;
  limits.pos_min = -2e7;
  limits.pos_max = 2e7;
  limits.vel_max = 0.5;  // ramps of 5 rad/s^2 and 60 rad/s^3
  const std::vector<Model::JointModel> joints{Model::JointModel(limits, "j")};
  KDL::JntArray q(1), qd(1), qdd(1), q_out(1), qd_out(1), qdd_out(1);
  q(0) = 1e7;  // far from the origin, where rounding alone fails the check
  qd(0) = -1.0;
  auto first_cycle = [&](Planning::StopMovePlan& stop) { stop.GetState(q, qd, qdd, q_out, qd_out, qdd_out); };

  Planning::StopMovePlan plain(joints, kDt);
  std::cout.precision(6);
  testing::internal::CaptureStdout();
  first_cycle(plain);
  const std::string written = testing::internal::GetCapturedStdout();
  ASSERT_NE(written, "") << "the input fails the self-check";
  const double plain_q = q_out(0), plain_qd = qd_out(0);

  Planning::StopMovePlan stop(joints, kDt);
  KeptLines lines;
  Planning::otgc::LineLog log;
  log.SetSink(&lines);
  stop.SetLines(&log);
  testing::internal::CaptureStdout();
  const long n = Allocations([&] { first_cycle(stop); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Warnings(lines), written);
  EXPECT_EQ(q_out(0), plain_q) << "the same stop, sampled the same";
  EXPECT_EQ(qd_out(0), plain_qd);
}

// The path helpers that the generator's step (and the planner's) calls report a failed
// look-up through the lines of the step under way, with the texts they write to standard
// output outside one, and neither format on the heap nor write there themselves.
TEST(GeneratorFailureAllocations, AFailedLookUpOnThePathGoesToTheLinesOfTheStep) {
  SegShape shape;
  shape.length = 0.1;
  PathSegmentNew segment = MakeSegment(shape);
  MgPathPoint out = segment.m_data.front();
  struct LookUp {
    const char* name;
    std::function<bool()> run;  // false: the look-up failed
  };
  const LookUp lookups[] = {
      {"a point of the segment beyond its end",
       [&] { return segment.GetInterpPoint(0.25, out) == PathSegmentNew::kOk; }},
      {"a point between two points outside them",
       [&] { return MgPathPoint::Lerp(segment.m_data[0], segment.m_data[1], 0.05, out); }},
  };
  for (const LookUp& l : lookups) {
    SCOPED_TRACE(l.name);
    testing::internal::CaptureStdout();
    ASSERT_FALSE(l.run());
    const std::string written = testing::internal::GetCapturedStdout();
    ASSERT_NE(written, "");

    KeptLines lines;
    Planning::otgc::LineLog log;
    log.SetSink(&lines);
    bool ok = true;
    testing::internal::CaptureStdout();
    const long n = Allocations([&] {
      const Planning::otgc::StepLinesScope scope(&log);
      ok = l.run();
    });
    const std::string out_text = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out_text, "");
    EXPECT_EQ(n, 0);
    ASSERT_EQ(lines.Count(), 1u);
    EXPECT_EQ(lines.Lines()[0].first, LineSink::kStdout);
    EXPECT_EQ(lines.Lines()[0].second + "\n", written);
    EXPECT_EQ(Planning::otgc::StepLines(), nullptr) << "the scope ends with the step";
  }
}

}  // namespace
}  // namespace test
}  // namespace varnos
