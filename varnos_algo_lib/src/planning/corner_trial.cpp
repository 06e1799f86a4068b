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

}  // namespace

CornerTrial::CornerTrial(Model::MechGroupModel* group, ConstraintSolverNew* solver, MechGroupCoord* coord,
                         double period, std::vector<unsigned> unit_joints)
    : m_sampler(new PathSamplerNew(group, solver, coord)),
      m_period(period),
      m_unit_joints(std::move(unit_joints)),
      m_generator(new OnlinePlannerOTGCNew(solver, period, m_unit_joints)),
      m_pool(std::make_shared<PathSegmentNew::PointQueue::Pool>()) {
  // Each joint's speed limit holds for its mean speed over a cycle, as at the look-ahead.
  m_sampler->SetControlPeriod(period);
}

CornerTrial::~CornerTrial() = default;

bool CornerTrial::Valid(const boost::shared_ptr<TrajectoryBlendingNew>& blend) {
  return blend && blend->m_first_traj && blend->m_second_traj;
}

CornerTrial::Result CornerTrial::Run(const boost::shared_ptr<TrajectoryBlendingNew>& blend,
                                     const TrajectoryPointAcc* entry, const std::vector<KDL::JntArray>& start,
                                     const Settings& settings) {
  Result r;
  if (!Valid(blend)) return r;
  const boost::shared_ptr<TrajectoryNew>& first = blend->m_first_traj;
  const boost::shared_ptr<TrajectoryNew>& second = blend->m_second_traj;
  Keepers keep;
  Keep(keep, {first, blend, second});
  const double second_end = second->m_path_length;
  r.blended = Cycles({{first, first->m_start_s, first->m_end_s},
                      {blend, blend->m_start_s, blend->m_end_s},
                      {second, second->m_start_s, second_end}},
                     start, entry, settings, &r.entry);
  r.entered = r.blended != Result::kFailed;
  r.stopping = Cycles({{first, first->m_start_s, blend->m_first_end_before},
                       {second, blend->m_second_start_before, second_end}},
                      start, entry, settings, nullptr);
  return r;
}

bool CornerTrial::StopIsFaster(const Result& r) {
  if (r.blended == Result::kFailed || r.stopping == Result::kFailed) return false;
  return r.blended > r.stopping * (1.0 - kMargin);
}

bool CornerTrial::HardlySlows(const boost::shared_ptr<TrajectoryBlendingNew>& blend,
                              const std::vector<KDL::JntArray>& start, const Settings& settings) {
  if (!Valid(blend)) return false;
  const boost::shared_ptr<TrajectoryNew>& first = blend->m_first_traj;
  const boost::shared_ptr<TrajectoryNew>& second = blend->m_second_traj;
  Keepers keep;
  Keep(keep, {first, blend, second});
  // The moves where the blend leaves and joins them, and the blend as the look-ahead walks it.
  const bool sampled = Sample({{first, first->m_end_s, first->m_end_s},
                               {blend, blend->m_start_s, blend->m_end_s},
                               {second, second->m_start_s, second->m_start_s}},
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
  }
  Clear();
  return sampled && std::isfinite(moves) && blended >= kHardlySlower * moves;
}

bool CornerTrial::KeepBlend(const boost::shared_ptr<TrajectoryBlendingNew>& blend, const TrajectoryPointAcc* entry,
                            const std::vector<KDL::JntArray>& start, const Settings& settings, Result* result) {
  if (result != nullptr) *result = Result();
  if (HardlySlows(blend, start, settings)) return true;
  Result r = Run(blend, entry, start, settings);
  // The state carried over from the trial of the corner before is no state of this run's
  // own queue: where a run from it does not come to rest, the corner is tried from rest.
  if (entry != nullptr && (r.blended == Result::kFailed || r.stopping == Result::kFailed)) {
    r = Run(blend, nullptr, start, settings);
  }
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
                        const TrajectoryPointAcc* entry, const Settings& settings, TrajectoryPointAcc* last_entry) {
  const int cycles =
      Sample(legs, start, settings.speed_override) ? Play(settings, entry, last_entry) : Result::kFailed;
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
    double s = t.GetStartS();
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

int CornerTrial::Play(const Settings& settings, const TrajectoryPointAcc* entry, TrajectoryPointAcc* last_entry) {
  ShapeVelocityBounds(m_segments, m_points, settings.jerk_ramp_time);
  OnlinePlannerOTGCNew& g = *m_generator;
  g.Reset();
  g.SetJerkRampTime(settings.jerk_ramp_time);
  g.SetAccScale(settings.acc_scale);
  g.m_max_decel_num = settings.max_decel_num;
  g.m_time_tracking = false;
  g.SetInternalExpectVelCheck(true);
  g.m_path_growing = false;
  TrajectoryPointAcc cur, next;
  if (entry) cur = *entry;
  cur.over_traj = 0;
  bool in_last = m_segments.size() == 1;
  int first_moving = -1, last_moving = -1;
  for (int k = 0; k < kMaxCycles; ++k) {
    if (m_segments.empty() || m_segments.front().m_data.empty()) return Result::kFailed;
    // As the planner does: the state starts no earlier than its segment's first point.
    cur.s = std::max(cur.s, m_segments.front().m_data.front().s);
    g.Plan(m_segments, cur, next, 0.0);
    if (g.m_error_flag) return Result::kFailed;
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
    if (m_segments.empty()) return first_moving < 0 ? Result::kFailed : last_moving - first_moving + 1;
    cur = next = TrajectoryPointAcc();
    g.Reset();
  }
  return Result::kFailed;
}

}  // namespace Planning
