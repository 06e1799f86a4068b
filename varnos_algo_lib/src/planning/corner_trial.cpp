#include "planning/corner_trial.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/otgc_util.h"
#include "planning/sample_walk.h"
#include "planning/velocity_bound_shaping.h"

namespace Planning {

namespace {

constexpr double kStill = 1e-12;  // [path units] a cycle that moves less stands
// A window's first bound lowered by more than this share: the blend's approach reaches it.
constexpr double kBoundShare = 1e-9;

// Puts a trajectory's cut and sampled state back as they were when it goes out of scope.
class KeepTrajectory {
 public:
  explicit KeepTrajectory(TrajectoryNew& t)
      : m_t(t),
        m_start_s(t.m_start_s),
        m_end_s(t.m_end_s),
        m_expected_sd(t.m_expected_sd),
        m_tcp_speed(t.m_desc.expected_speed.tcp_speed) {}
  ~KeepTrajectory() {
    m_t.m_start_s = m_start_s;
    m_t.m_end_s = m_end_s;
    m_t.m_expected_sd = m_expected_sd;
    m_t.m_desc.expected_speed.tcp_speed = m_tcp_speed;
    m_t.m_reached_end = false;
  }
  KeepTrajectory(const KeepTrajectory&) = delete;
  KeepTrajectory& operator=(const KeepTrajectory&) = delete;

 private:
  TrajectoryNew& m_t;
  double m_start_s, m_end_s, m_expected_sd, m_tcp_speed;
};

using Keepers = std::vector<std::unique_ptr<KeepTrajectory>>;

void Keep(Keepers& keep, const std::vector<boost::shared_ptr<TrajectoryNew>>& trajectories) {
  for (const boost::shared_ptr<TrajectoryNew>& t : trajectories) keep.emplace_back(new KeepTrajectory(*t));
}

// The velocity bound a point sets the robot (its own and the trajectory's).
double BoundAt(const MgPathPoint& p) { return std::min(p.path_constraints.sdmax, p.sd_traj); }

// The path the robot covers at a move's bound while a stop from there takes at most (see
// kRampsToStop); 0 where the point gives no usable bound.
double SpanAt(const MgPathPoint& p, double jerk_ramp_time) {
  const double bound = BoundAt(p);
  const double decel = std::fabs(p.path_constraints.sdd_min_at_rest);
  if (!(bound > 0.0) || !(decel > 0.0) || !std::isfinite(bound)) return 0.0;
  return bound * (CornerTrial::kRampsToStop * jerk_ramp_time + bound / decel);
}

}  // namespace

CornerTrial::CornerTrial(Model::MechGroupModel* group, ConstraintSolverNew* solver, MechGroupCoord* coord,
                         double period, std::vector<unsigned> unit_joints)
    : m_sampler(new PathSamplerNew(group, solver, coord)),
      m_period(period),
      m_unit_joints(std::move(unit_joints)),
      m_solver(solver),
      m_generator(new OnlinePlannerOTGCNew(solver, period, m_unit_joints)),
      m_pool(std::make_shared<PathSegmentNew::PointQueue::Pool>()) {
  // Each joint's speed limit holds for its mean speed over a cycle, as at the look-ahead.
  m_sampler->SetControlPeriod(period);
}

CornerTrial::~CornerTrial() = default;

bool CornerTrial::Valid(const boost::shared_ptr<TrajectoryBlendingNew>& blend) {
  return blend && blend->m_first_traj && blend->m_second_traj;
}

CornerTrial::Probe CornerTrial::ProbeCorner(const boost::shared_ptr<TrajectoryBlendingNew>& blend,
                                            const std::vector<KDL::JntArray>& start, const Settings& settings) {
  Probe probe;
  if (!Valid(blend)) return probe;
  const boost::shared_ptr<TrajectoryNew>& first = blend->m_first_traj;
  const boost::shared_ptr<TrajectoryNew>& second = blend->m_second_traj;
  Keepers keep;
  Keep(keep, {first, blend, second});
  // The moves where the blend leaves and joins them, and the blend as the look-ahead walks it.
  const bool sampled = Sample({{first, first->m_end_s, first->m_end_s, first->m_end_s},
                               {blend, blend->m_start_s, blend->m_end_s, blend->m_start_s},
                               {second, second->m_start_s, second->m_start_s, second->m_start_s}},
                              start, settings.speed_override);
  const double inf = std::numeric_limits<double>::infinity();
  double moves = inf, blended = inf;
  if (sampled && m_segments.size() == 3) {
    int k = 0;
    for (const PathSegmentNew& seg : m_segments) {
      for (const MgPathPoint& p : seg.m_data) {
        // The joints' speed at the point's bound: the path velocities of the moves and of a
        // joint blend are not in one unit.
        const double v = std::min(p.path_constraints.sdmax, p.sd_traj) * p.GetQdsNorm();
        double& low = k == 1 ? blended : moves;
        low = std::min(low, v);
      }
      ++k;
    }
    const MgPathPoint& leaves = m_segments.front().m_data.front();
    const MgPathPoint& joins = m_segments.back().m_data.front();
    probe.sampled = true;
    probe.first_bound = BoundAt(leaves);
    probe.first_span = SpanAt(leaves, settings.jerk_ramp_time);
    probe.second_bound = BoundAt(joins);
    probe.second_span = SpanAt(joins, settings.jerk_ramp_time);
    probe.moves_joint_speed = moves;
    probe.blend_joint_speed = blended;
  }
  Clear();
  return probe;
}

bool CornerTrial::HardlySlows(const Probe& probe) {
  return probe.sampled && std::isfinite(probe.moves_joint_speed) &&
         probe.blend_joint_speed >= kHardlySlower * probe.moves_joint_speed;
}

CornerTrial::Window CornerTrial::WindowOf(const TrajectoryBlendingNew& blend, const Probe& probe, bool whole) {
  const TrajectoryNew& first = *blend.m_first_traj;
  const TrajectoryNew& second = *blend.m_second_traj;
  Window w{first.m_start_s, false, second.m_path_length, false};
  if (whole || !probe.sampled) return w;
  if (probe.first_span > 0.0) {
    const double from = first.m_end_s - kWindowSpans * probe.first_span;
    if (from - first.m_start_s >= probe.first_span) {
      w.first_from = from;
      w.cruising = w.windowed = true;
    }
  }
  if (probe.second_span > 0.0) {
    const double to = second.m_start_s + kWindowSpans * probe.second_span;
    if (to < second.m_path_length) {
      w.second_to = to;
      w.windowed = true;
    }
  }
  return w;
}

CornerTrial::Result CornerTrial::RunWindow(const boost::shared_ptr<TrajectoryBlendingNew>& blend,
                                           const TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                                           const Settings& settings, const Window& window) {
  Result r;
  if (!Valid(blend)) return r;
  const boost::shared_ptr<TrajectoryNew>& first = blend->m_first_traj;
  const boost::shared_ptr<TrajectoryNew>& second = blend->m_second_traj;
  Keepers keep;
  Keep(keep, {first, blend, second});
  const TrajectoryPointAcc* from = window.cruising ? nullptr : entry;
  r.blended = Cycles({{first, first->m_start_s, first->m_end_s, window.first_from},
                      {blend, blend->m_start_s, blend->m_end_s, blend->m_start_s},
                      {second, second->m_start_s, window.second_to, second->m_start_s}},
                     start, from, window.cruising, settings, &r.entry);
  r.entered = r.blended >= 0;
  // Without the blended run there is no verdict: the stop is not run for nothing (the six-axis
  // generator gives a run from the state of the corner before up in its first cycle where its
  // check sends it braking at once, having no plan of its own to brake on yet).
  if (r.blended < 0) return r;
  r.stopping = Cycles({{first, first->m_start_s, blend->m_first_end_before, window.first_from},
                       {second, blend->m_second_start_before, window.second_to, blend->m_second_start_before}},
                      start, from, window.cruising, settings, nullptr);
  return r;
}

bool CornerTrial::StopIsFaster(const Result& r) {
  if (r.blended == Result::kFailed || r.stopping == Result::kFailed) return false;
  return r.blended > r.stopping * (1.0 - kMargin);
}

bool CornerTrial::KeepBlend(const boost::shared_ptr<TrajectoryBlendingNew>& blend, const TrajectoryPointAcc* entry,
                            const std::vector<KDL::JntArray>& start, const Settings& settings, Result* result) {
  if (result != nullptr) *result = Result();
  const Probe probe = ProbeCorner(blend, start, settings);
  return HardlySlows(probe) || Judge(probe, blend, entry, start, settings, result);
}

bool CornerTrial::Judge(const Probe& probe, const boost::shared_ptr<TrajectoryBlendingNew>& blend,
                        const TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                        const Settings& settings, Result* result) {
  if (result != nullptr) *result = Result();
  if (!Valid(blend)) return true;
  const auto failed = [](const Result& r) { return r.blended < 0 || r.stopping < 0; };
  m_played = 0;
  Window window = WindowOf(*blend, probe, false);
  Result r = RunWindow(blend, entry, start, settings, window);
  // Where the blend's approach reaches beyond the window, or a run of it fails, the whole
  // moves are tried.
  if (window.windowed && failed(r)) {
    window = WindowOf(*blend, probe, true);
    r = RunWindow(blend, entry, start, settings, window);
  }
  // The state carried over from the trial of the corner before is no state of this run's
  // own queue: where a run from it does not come to rest, the corner is tried from rest.
  if (entry != nullptr && !window.cruising && failed(r)) {
    r = RunWindow(blend, nullptr, start, settings, window);
    r.from_rest = true;
  }
  r.played = m_played;
  if (result != nullptr) *result = r;
  if (!StopIsFaster(r)) return true;
  blend->Withdraw();
  return false;
}

std::vector<KDL::JntArray> CornerTrial::UnitJoints(const Model::MechGroupModel& group, const KDL::JntArray& joints) {
  std::vector<KDL::JntArray> units;
  for (Model::MechUnitModel* m : group.m_models) {
    units.emplace_back(m->GetJointNum());
    units.back().data.setZero();
  }
  const unsigned robot = static_cast<unsigned>(group.m_robot_index);
  unsigned next = 0;
  if (robot < units.size()) {
    for (unsigned j = 0; j < units[robot].rows() && next < joints.rows(); ++j) units[robot](j) = joints(next++);
  }
  const unsigned track = static_cast<unsigned>(group.m_track_index);
  if (group.m_has_track && track < units.size() && units[track].rows() > 0 && next < joints.rows()) {
    units[track](0) = joints(next);
  }
  return units;
}

int CornerTrial::Cycles(const std::vector<Leg>& legs, const std::vector<KDL::JntArray>& start,
                        const TrajectoryPointAcc* entry, bool cruising, const Settings& settings,
                        TrajectoryPointAcc* last_entry) {
  const int cycles = Sample(legs, start, settings.speed_override) ? Play(settings, entry, cruising, last_entry)
                                                                  : Result::kFailed;
  Clear();
  return cycles;
}

void CornerTrial::Clear() {
  // The queue holds the trajectories: let them go.
  while (!m_segments.empty()) {
    m_segments.front().m_data.clear();
    m_segments.pop_front();
  }
}

bool CornerTrial::Sample(const std::vector<Leg>& legs, const std::vector<KDL::JntArray>& start,
                         double speed_override) {
  MgPathPoint last(m_unit_joints), now(m_unit_joints);
  std::vector<KDL::JntArray> angles = start;
  if (angles.size() != last.mu_points.size()) return false;
  m_points = 0;
  for (const Leg& leg : legs) {
    TrajectoryNew& t = *leg.trajectory;
    t.m_start_s = leg.start_s;
    t.m_end_s = leg.end_s;
    t.m_reached_end = false;
    int step = 0, retreats = 0;
    double s = leg.from;
    while (!t.m_reached_end) {
      for (std::size_t u = 0; u < angles.size(); ++u) last.mu_points[u].jnt_angle = angles[u];
      if (t.SamplePathPoint(m_sampler.get(), s, last, step == 0, now) != 0) return false;
      now.sd_traj *= speed_override;
      if (!SampleWalk::Next(t, last, now, m_period, step, retreats, s)) continue;
      now.traj_ptr = leg.trajectory;
      if (step == 0) OpenSegment(m_segments, now, m_pool);
      ++step;
      last = now;
      for (std::size_t u = 0; u < angles.size(); ++u) angles[u] = now.mu_points[u].jnt_angle;
      m_segments.back().AddPoint(now);
      if (++m_points > kMaxPoints) return false;
    }
  }
  if (m_segments.empty() || m_segments.back().m_data.empty()) return false;
  // The run ends at rest on the last leg's end.
  MgPathPoint& end = m_segments.back().m_data.back();
  end.is_endpoint = true;
  end.is_breakpoint = false;
  return true;
}

int CornerTrial::Play(const Settings& settings, const TrajectoryPointAcc* entry, bool cruising,
                      TrajectoryPointAcc* last_entry) {
  if (m_segments.empty() || m_segments.front().m_data.empty()) return Result::kFailed;
  const double window_bound = BoundAt(m_segments.front().m_data.front());
  ShapeVelocityBounds(m_segments, m_points, settings.jerk_ramp_time);
  TrajectoryPointAcc cur, next;
  if (cruising) {
    // The robot comes into the window at the move's bound, unless the blend's approach
    // already lowered it there.
    const MgPathPoint& first = m_segments.front().m_data.front();
    if (BoundAt(first) < window_bound * (1.0 - kBoundShare)) return kOutOfWindow;
    cur.s = first.s;
    cur.sd = window_bound;
  } else if (entry) {
    cur = *entry;
  }
  // A run given up leaves the generator in the middle of its checks, and Reset does not clear
  // all they keep (the deceleration check's result among it): a run would begin otherwise
  // after a run given up than after one run to rest, as every other run ends. It then gets a
  // generator of its own.
  if (m_generator_spent) m_generator.reset(new OnlinePlannerOTGCNew(m_solver, m_period, m_unit_joints));
  m_generator_spent = true;  // until this run comes to rest
  OnlinePlannerOTGCNew& g = *m_generator;
  g.Reset();
  g.SetJerkRampTime(settings.jerk_ramp_time);
  g.SetAccScale(settings.acc_scale);
  g.m_max_decel_num = settings.max_decel_num;
  g.m_time_tracking = false;
  g.SetInternalExpectVelCheck(true);
  g.m_path_growing = false;
  cur.over_traj = 0;
  bool in_last = m_segments.size() == 1;
  int first_moving = -1, last_moving = -1;
  for (int k = 0; k < kMaxCycles; ++k) {
    if (m_segments.empty() || m_segments.front().m_data.empty()) return Result::kFailed;
    // As the planner does: the state starts no earlier than its segment's first point.
    cur.s = std::max(cur.s, m_segments.front().m_data.front().s);
    ++m_played;
    const int planned = g.Plan(m_segments, cur, next, 0.0);
    // Where the generator errs, or its saved deceleration holds no further state (the
    // six-axis generator's result, on which the planner stops with an alarm), the robot
    // would not go on: nor does the run. The state it left would stand for ever.
    if (g.m_error_flag || planned == kOtgcProfileExhausted) return Result::kFailed;
    if (next.sd > kStill || g.m_segment_passed || std::fabs(next.s - cur.s) > kStill) {
      if (first_moving < 0) first_moving = k;
      last_moving = k;
    }
    // The planner's bookkeeping of its queue: segments passed go, points passed go.
    if (g.m_segment_passed) {
      for (int p = 0; p < g.m_segment_passed && !m_segments.empty(); ++p) {
        m_segments.front().m_data.clear();
        m_segments.pop_front();
      }
    } else {
      m_segments.front().PopPointsBefore(cur.s);
    }
    cur = next;
    if (!in_last && m_segments.size() == 1) {
      // The state the robot comes into the last leg with.
      in_last = true;
      if (last_entry) *last_entry = cur;
    }
    if (g.m_otgc_state != Otgc_Stopped) continue;
    if (!g.m_endpoint_stop || m_segments.empty()) return Result::kFailed;
    // At rest on an endpoint: the next trajectory starts from its first point.
    m_segments.front().m_data.clear();
    m_segments.pop_front();
    if (m_segments.empty()) {
      if (first_moving < 0) return Result::kFailed;
      m_generator_spent = false;
      return last_moving - first_moving + 1;
    }
    cur = next = TrajectoryPointAcc();
    g.Reset();
  }
  return Result::kFailed;
}

}  // namespace Planning
