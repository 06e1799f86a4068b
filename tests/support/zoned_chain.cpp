/*
 * Plays a chain of moves through look-ahead and planner one control period at a time, and builds
 * the test chains that are played. A program's trajectories are grouped into lines, each corner is
 * judged for whether its blend is kept, and the line is written when the look-ahead asks for it.
 * The look-ahead then samples, the hardware cycle runs the planner, and the planner's queue is
 * read before the next period changes it. After the loop the set-points become TCP speeds and
 * distances, and the recorded points become shares of the velocity bound. The counting functions
 * at the end work on those speeds alone.
 */
#include "support/zoned_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "planning/corner_trial.h"
#include "planning/otgc_util.h"
#include "planning/velocity_bound_shaping.h"
#include "support/zone_moves.h"

namespace varnos {
namespace test {

namespace {

using TrajPtr = boost::shared_ptr<Planning::TrajectoryNew>;

constexpr int kRestCycles = 50;  // cycles at rest with nothing left that end a run

}  // namespace

// Trajectories A, A-B blend, B, B-C blend, C come out as {A, blend}, {B, blend}, {C}: a blend
// joins the line of the move it leaves. A blend with no move before it opens a line of its own.
std::vector<std::vector<TrajPtr>> ProgramLines(const std::vector<TrajPtr>& out) {
  std::vector<std::vector<TrajPtr>> lines;
  for (const TrajPtr& t : out) {
    if (t->m_desc.traj_type == MotionPlanner::kBlendTrajectory && !lines.empty()) {
      lines.back().push_back(t);
    } else {
      lines.push_back({t});
    }
  }
  return lines;
}

// The generator settings are copied here once, so a later change of the program's percent does not
// reach the trials. A percent of 50 gives a speed override of 0.5.
StopCorners::StopCorners(ChainRobot& r, const MotionChain& chain, MotionProgram& program)
    : m_program(program), m_trial(&r.group, &r.solver, r.coord.get(), chain.period, {r.Joints()}) {
  const Planning::OnlinePlannerOTGCNew& g = chain.planner->Generator();
  m_settings.jerk_ramp_time = g.m_jerk_ramp_time;
  m_settings.acc_scale = g.m_acc_scale;
  m_settings.max_decel_num = g.m_max_decel_num;
  m_settings.speed_override = chain.task_manager.prog_percent / 100.0;
}

StopCorners::~StopCorners() = default;

std::vector<TrajPtr> StopCorners::Line(const std::vector<TrajPtr>& line) {
  // The trial of the corner before came into this line's move so, where it was blended.
  const Planning::CornerTrial::Result before = m_last;
  // Both results are cleared before the early returns below, so a line without a blend leaves no
  // state for the next corner and Last() does not report an older trial.
  m_last = m_judged = Planning::CornerTrial::Result();
  if (line.size() < 2 || m_program.BlendsEveryZone()) return line;
  // A second entry that is not a blending trajectory leaves nothing to judge, and the line goes
  // out unchanged.
  const auto blend = boost::dynamic_pointer_cast<Planning::TrajectoryBlendingNew>(line[1]);
  if (!blend) return line;
  // Without an entered result from the corner before, the trial gets a null entry state and only
  // the joints at the move's start.
  const Planning::TrajectoryPointAcc* entry = before.entered ? &before.entry : nullptr;
  const std::vector<KDL::JntArray> start{m_program.StartJoints(line[0].get())};
  const bool keep = m_keep ? m_keep(blend, entry, start, m_settings, &m_last)
                           : m_trial.KeepBlend(blend, entry, start, m_settings, &m_last);
  // Kept apart from m_last, which is cleared for a stop corner: the caller still reads the trial's
  // result through Last(), while the next corner must not begin from a blend that is not run.
  m_judged = m_last;
  if (!keep) {
    m_last = Planning::CornerTrial::Result();
    return {line[0]};
  }
  return line;
}

namespace {

// The bounds the limits of the motion allow at the points of `queue` (see ChainRun::bound_kept).
void LimitBounds(Planning::SegmentQueue& queue, double jerk_ramp_time) {
  // Counts the points of all segments, since the shaping below runs over the whole queue and not
  // segment by segment.
  std::size_t points = 0;
  for (Planning::PathSegmentNew& seg : queue) {
    const bool cartesian = seg.m_trajectory && !seg.m_trajectory->m_jnt_space;
    for (Planning::MgPathPoint& p : seg.m_data) {
      Planning::PathConstraints& c = p.path_constraints;
      // Overwrites the bound the planner left in the point with the least of the sampled limits,
      // so that nothing the planner lowered it for remains. The TCP limit counts only off
      // joint-space paths.
      c.sdmax = std::min({c.sdmax_by_qd, c.sdmax_by_qdd, c.sdmax_by_torque, c.sdmax_by_jerk});
      if (cartesian) c.sdmax = std::min(c.sdmax, c.sdmax_by_tcp);
      ++points;
    }
  }
  Planning::ShapeVelocityBounds(queue, points, jerk_ramp_time);
}

// The points the planner queued, as they came, and the bound each gave the generator when the
// robot came to it (the last it was seen with in the queue).
class QueuedPoints {
 public:
  // Takes in what the planner's queue holds after a cycle.
  void Look(const Planning::SegmentQueue& segs) {
    bool front = true;
    for (const Planning::PathSegmentNew& seg : segs) {
      if (!seg.m_trajectory) continue;
      // Keyed by trajectory, so the points of one move gather in one track however many cycles it
      // stays queued.
      Track& t = m_tracks[seg.m_trajectory.get()];
      if (!t.listed) m_order.push_back(seg.m_trajectory);
      t.listed = true;
      // Only the front segment loses points, at its front.
      if (front && !seg.m_data.empty()) {
        while (t.popped < t.points.size() && t.points[t.popped].s != seg.m_data.front().s) ++t.popped;
      }
      front = false;
      // Points already known are skipped: with 10 recorded, 4 popped and 8 in the queue, i starts
      // at 6 and the last 2 are added. A trajectory seen for the first time has all its points
      // added.
      for (std::size_t i = t.points.size() - t.popped; i < seg.m_data.size(); ++i) {
        t.points.push_back(seg.m_data[i]);
        t.given.push_back(0.0);
      }
      // Every point still queued gets its bound written anew, as the planner may change it from
      // cycle to cycle. Once a point is popped, its last value stays.
      for (std::size_t i = 0; i < seg.m_data.size(); ++i) {
        const Planning::MgPathPoint& p = seg.m_data[i];
        t.given[t.popped + i] = std::min(p.sd_traj, p.path_constraints.sdmax);
      }
    }
  }
  // Of each trajectory, the least share of the limits' bound (LimitBounds) given.
  std::map<const Planning::TrajectoryNew*, double> BoundKept(double jerk_ramp_time) const {
    // The queue is built again from copies of all recorded points, in order of arrival, so the
    // shaping sees the whole run at once, across the borders of the trajectories.
    Planning::SegmentQueue queue;
    const auto pool = std::make_shared<Planning::PathSegmentNew::PointQueue::Pool>();
    for (const TrajPtr& traj : m_order) {
      const Track& t = m_tracks.at(traj.get());
      if (t.points.empty()) continue;
      Planning::OpenSegment(queue, t.points.front(), pool);
      for (const Planning::MgPathPoint& p : t.points) queue.back().AddPoint(p);
    }
    LimitBounds(queue, jerk_ramp_time);
    std::map<const Planning::TrajectoryNew*, double> kept;
    for (const Planning::PathSegmentNew& seg : queue) {
      const Track& t = m_tracks.at(seg.m_trajectory.get());
      double least = std::numeric_limits<double>::infinity();
      // Index i fits both lists because the segment was filled from t.points in order. A bound of
      // 0.6 given where the limits allow 0.8 makes a share of 0.75. Points whose limit is zero are
      // left out, as they have no share; a trajectory with only such points keeps infinity.
      for (std::size_t i = 0; i < seg.m_data.size(); ++i) {
        const Planning::MgPathPoint& p = seg.m_data[i];
        const double limits = std::min(p.sd_traj, p.path_constraints.sdmax);
        if (limits > 0.0) least = std::min(least, t.given[i] / limits);
      }
      kept[seg.m_trajectory.get()] = least;
    }
    return kept;
  }

 private:
  struct Track {
    std::vector<Planning::MgPathPoint> points;
    std::vector<double> given;
    std::size_t popped = 0;  // the points the planner let go
    bool listed = false;     // in m_order
  };
  // Holds the trajectories by shared pointer, which keeps the raw pointers used as keys in
  // m_tracks valid and their addresses from being used again by a later trajectory.
  std::vector<TrajPtr> m_order;
  std::map<const Planning::TrajectoryNew*, Track> m_tracks;
};

}  // namespace

ChainRun RunZonedChain(ChainRobot& r, double period, MotionProgram& program, const KDL::JntArray& start,
                       const ChainLateness& late, int max_cycles) {
  ChainRun run;
  MotionChain chain(r, period);
  const std::vector<double> q0 = r.Measured(start);
  EXPECT_TRUE(chain.ConfigureAndStart(q0));
  const std::vector<std::vector<TrajPtr>> lines = ProgramLines(program.Finish());
  StopCorners corners(r, chain, program);
  chain.pet.pet_running = true;
  chain.task_manager.prog_flag = true;
  EXPECT_TRUE(chain.planner->StartMove());
  RTT::Attribute<bool> need_compile = chain.lookahead->getAttribute("need_compile");
  std::size_t next = 0;
  int rest = 0;
  std::vector<KDL::Vector> queued_end;  // per fresh set-point, the last point queued then
  std::vector<bool> queued;
  std::vector<int> cycle_of;  // per fresh set-point, its control period
  std::vector<TrajPtr> on;    // per fresh set-point, the planner's front trajectory
  QueuedPoints queued_points;
  for (int k = 0; k < max_cycles; ++k) {
    if (late.percent) chain.task_manager.prog_percent = late.percent(k);
    const bool moving = chain.planner->State() == MotionPlanner::kMoving;
    // The pace for a moving robot replaces the general one only if it is set and the planner is
    // moving at the start of this period.
    const bool writes = moving && late.writes_moving ? late.writes_moving(k) : late.writes(k);
    // At most one line is written per period, and the test on `next` comes first because
    // lines[next] is read below.
    if (next < lines.size() && writes && need_compile.get()) {
      const std::vector<TrajPtr> line = corners.Line(lines[next]);
      if (line.size() < lines[next].size()) ++run.stop_corners;
      if (corners.Last().from_rest) ++run.from_rest;
      for (const TrajPtr& t : line) chain.Write(t);
      run.writes.push_back(k);
      // The normal end is flagged only once the last line is written.
      if (++next == lines.size()) chain.pet.normal_end_flag = true;
    }
    if (late.samples(k)) {
      // Runs before the planner's cycle, so a line written in this period can be sampled in the
      // same period.
      for (int c = 0; c < chain.lookahead_cycles; ++c) chain.lookahead->getActivity()->execute();
    }
    // The count before the cycle tells whether the cycle added a sample. Only a fresh one is
    // recorded, and the four lists grow together so that one index serves them all.
    const std::size_t samples = chain.hardware.samples.size();
    chain.hardware.Cycle(*chain.planner);
    queued_points.Look(chain.planner->Segments());
    if (chain.hardware.samples.size() > samples && chain.hardware.samples.back().fresh) {
      const Planning::SegmentQueue& segs = chain.planner->Segments();
      const bool any = !segs.empty() && !segs.back().m_data.empty();
      queued.push_back(any);
      cycle_of.push_back(k);
      on.push_back(!segs.empty() ? segs.front().m_trajectory : TrajPtr());
      queued_end.push_back(any ? segs.back().m_data.back().mu_points[0].frame.p : KDL::Vector::Zero());
    }
    run.cycles = k + 1;
    // A planner that is not moving may merely be waiting for points, so every line must also be
    // written and neither trajectories in the look-ahead nor sampled points may be left. The run
    // ends at the 51st cycle counted.
    const bool done = next == lines.size() && chain.planner->State() != MotionPlanner::kMoving &&
                      chain.lookahead->GetLeftTrajNum() == 0 && chain.planner->GetSampledPointNum() == 0;
    if (done && ++rest > kRestCycles) break;
    if (chain.planner->State() == MotionPlanner::kError) break;
  }
  run.alarms = chain.alarms.Codes();
  run.jerk_ramp_time = chain.planner->Generator().m_jerk_ramp_time;
  run.bound_kept = queued_points.BoundKept(run.jerk_ramp_time);
  run.q = SetPoints(chain, q0);
  const unsigned n = r.Joints();
  KDL::Vector last;
  // Set-point 0 is the start, so step i belongs to entry i - 1 of the lists kept in the loop.
  // Steps beyond their end get distance 0, the last period and no trajectory.
  for (std::size_t i = 0; i < run.q.size(); ++i) {
    KDL::JntArray q(n);
    for (unsigned j = 0; j < n; ++j) q(j) = run.q[i][j];
    const KDL::Vector p = r.Fk(q).p;
    if (i > 0) {
      // Straight distance over the period: 3 mm in 2 ms would be 1.5 m/s.
      run.speed.push_back((p - last).Norm() / period);
      run.ahead.push_back(i - 1 < queued.size() && queued[i - 1] ? (queued_end[i - 1] - p).Norm() : 0.0);
      run.step_cycles.push_back(i - 1 < cycle_of.size() ? cycle_of[i - 1] : run.cycles);
      run.on.push_back(i - 1 < on.size() ? on[i - 1] : TrajPtr());
    }
    last = p;
  }
  return run;
}

// Only steps from the first to the last one above `moving` are searched, so rest before and after
// the chain does not count. Speeds 0, 0.5, 0.0005, 0, 0.5, 0 give one standstill with the default
// thresholds. If nothing moves, `first` stays past `last` and the result is 0.
int Standstills(const std::vector<double>& speed, double still, double moving) {
  std::size_t first = speed.size(), last = 0;
  for (std::size_t i = 0; i < speed.size(); ++i) {
    if (speed[i] > moving) {
      first = std::min(first, i);
      last = i;
    }
  }
  int stops = 0;
  bool stands = false;
  for (std::size_t i = first; i < last; ++i) {
    if (speed[i] < still && !stands) ++stops;
    // A single step at or above `still` ends the standstill, even when it is below `moving`; the
    // next drop counts again.
    stands = speed[i] < still;
  }
  return stops;
}

KDL::JntArray ChainStart(const ChainRobot& r) {
  const KDL::Vector at = r.type == 12 ? KDL::Vector(0.31, 0, 0.81) : KDL::Vector(0.2, 0, 0.62);
  const KDL::Frame start(KDL::Rotation::Quaternion(0.0, 0.707106781, 0.0, 0.707106781), at);
  KDL::JntArray q(r.Joints());
  // The solver starts from the home joints. A failure is reported as a test failure, yet the
  // function goes on and returns q.
  EXPECT_EQ(0, r.model->m_ik_pos_solver->CartToJnt(r.home, start, q));
  return q;
}

MotionProgram Zigzag(ChainRobot& r, const KDL::JntArray& start, bool fine) {
  MotionProgram p(r, start);
  p.ZoneFraction(0.1);
  // Starts at 1, so the first move goes down and 39 moves follow. Each is inclined by atan(20/10)
  // = 63.4 degrees, which makes the turn between two of them 126.9 degrees.
  for (int i = 1; i < 40; ++i) {
    p.MoveL(KDL::Vector(0.01, 0, i % 2 ? -0.02 : 0.02), 1.5, i < 39 && !fine ? 0.005 : 0.0);
  }
  return p;
}

MotionProgram Staircase(ChainRobot& r, const KDL::JntArray& start, bool fine) {
  MotionProgram p(r, start);
  for (int i = 0; i < 40; ++i) {
    p.MoveL(i % 2 ? KDL::Vector(0, 0, -0.01) : KDL::Vector(0.01, 0, 0), 0.5, i < 39 && !fine ? 0.003 : 0.0);
  }
  return p;
}

MotionProgram Collinear(ChainRobot& r, const KDL::JntArray& start, int n, double length, double speed, bool fine) {
  MotionProgram p(r, start);
  for (int i = 0; i < n; ++i) p.MoveL(KDL::Vector(length, 0, 0), speed, i + 1 < n && !fine ? length : 0.0);
  return p;
}

// The turn is measured from the first line's direction: 0 goes straight on, and 120 gives a second
// line of 50 mm back and 86.6 mm across.
MotionProgram SharpCorner(ChainRobot& r, const KDL::JntArray& start, double turn, double zone, double speed, bool fine) {
  constexpr double kLength = 0.1;  // [m]
  const double a = turn * M_PI / 180.0;
  MotionProgram p(r, start);
  p.MoveL(KDL::Vector(kLength, 0, 0), speed, fine ? 0.0 : zone);
  const double across = kLength * std::sin(a);
  p.MoveL(KDL::Vector(kLength * std::cos(a), r.type == 12 ? 0.0 : across, r.type == 12 ? across : 0.0), speed);
  return p;
}

MotionProgram JointTurns(ChainRobot& r, const KDL::JntArray& start, double zone, double fraction, bool fine) {
  constexpr int kMoves = 16;
  constexpr double kStep = 0.2;  // [rad]
  const double turns[] = {110.0, 122.0, 134.0, 146.0};  // [deg]
  MotionProgram p(r, start);
  p.ZoneFraction(fraction).JointTcpSpeed(1.0);
  KDL::JntArray q = start;
  double heading = 0.0;
  for (int i = 0; i < kMoves; ++i) {
    q(0) += kStep * std::cos(heading);
    q(1) += kStep * std::sin(heading);
    p.MoveJ(q, 1.0, i + 1 < kMoves && !fine ? zone : 0.0);
    // The heading adds up, so the turns are between successive moves. Four of them make 512
    // degrees, or 152 beyond a full turn, so each round of four starts in another direction.
    heading += turns[i % 4] * M_PI / 180.0;
  }
  return p;
}

KDL::JntArray ZoneStart(const ChainRobot& r) {
  const std::vector<double> deg = ZoneStartJoints(r.type);
  KDL::JntArray q(r.Joints());
  // Stops at the shorter of the two lists: joints without a given angle stay at zero, and further
  // angles are ignored.
  for (unsigned j = 0; j < q.rows() && j < deg.size(); ++j) q(j) = deg[j] * M_PI / 180.0;
  return q;
}

MotionProgram PlaneChain(ChainRobot& r, const KDL::JntArray& start, const std::vector<PlaneMove>& moves, bool fine) {
  constexpr double kMm = 0.001;  // [m]
  MotionProgram p(r, start);
  double along = 0.0, across = 0.0;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const PlaneMove& m = moves[i];
    // The ends are given in mm from the start, while MoveL takes offsets in metres from the point
    // before: ends (10, 0) and (10, 20) become (0.01, 0) and (0, 0.02).
    const double da = (m.at.along - along) * kMm, dc = (m.at.across - across) * kMm;
    along = m.at.along;
    across = m.at.across;
    const KDL::Vector offset = r.type == 12 ? KDL::Vector(da, 0, dc) : KDL::Vector(da, dc, 0);
    p.MoveL(offset, m.speed * kMm, fine || i + 1 == moves.size() ? 0.0 : m.zone * kMm);
  }
  return p;
}

MotionProgram SharpZigzag(ChainRobot& r, const KDL::JntArray& start, double turn, int moves, double speed,
                          double zone) {
  constexpr double kLength = 0.01;  // [m]
  constexpr int kLeg = 20;          // moves before the zigzag turns back on its way
  MotionProgram p(r, start);
  p.ZoneFraction(0.1);
  const double a = turn / 2.0 * M_PI / 180.0;  // either way from the way on
  for (int k = 0; k < moves; ++k) {
    // Both components change sign on the way back. With a turn of 150, moves run at 75 degrees
    // either side, 2.6 mm on and 9.7 mm across; a leg of 20 advances 52 mm and the next one undoes
    // it. Where the legs meet, the path turns by 30 degrees instead.
    const double back = (k / kLeg) % 2 ? -1.0 : 1.0;
    const double across = kLength * std::sin(k % 2 ? -a : a);
    p.MoveL(KDL::Vector(back * kLength * std::cos(a), r.type == 12 ? 0.0 : back * across,
                        r.type == 12 ? back * across : 0.0),
            speed, k + 1 < moves ? zone : 0.0);
  }
  return p;
}

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  // Text that does not begin with a number gives 0 from atoi, not the fallback.
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

int MovingCycles(const std::vector<double>& speed) {
  constexpr double kStill = 1e-9;  // [m/s]
  std::size_t first = speed.size(), last = 0;
  for (std::size_t i = 0; i < speed.size(); ++i) {
    if (speed[i] > kStill) {
      first = std::min(first, i);
      last = i;
    }
  }
  // Both ends count, and so do standstills in between: first 3 and last 7 make 5.
  return last >= first ? static_cast<int>(last - first + 1) : 0;
}

}  // namespace test
}  // namespace varnos
