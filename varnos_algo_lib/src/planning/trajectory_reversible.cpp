/*
 * Runs a trajectory forward or back by swapping between two sets of paths, each measured from its
 * own start, so that s grows in both directions. A restart or reset first picks the direction,
 * then settles the window from m_start_s to m_end_s, and only then asks whether travel is left,
 * since that answer depends on the window. Sampling hands the paths in use to the sampler, and a
 * sample beyond the window is clamped and marks the end as reached.
 */
#include "planning/trajectory_reversible.h"

#include <algorithm>
#include <cmath>

#include "planning/path_sampler.h"

namespace Planning {

namespace {
constexpr double kProgramSddFactor = 10.0;
constexpr double kJogSddFactor = 3.0;
}  // namespace

ReversibleTrajectory::ReversibleTrajectory(const TrajectoryDescription& desc,
                                           Model::MechGroupModel* group, MechGroupCoord* coord,
                                           double no_travel)
    : TrajectoryNew(desc), m_group_model(group), m_group_coord(coord), m_no_travel(no_travel) {}

ReversibleTrajectory::~ReversibleTrajectory() {
  for (TrackPath* t : m_fwd_track_paths) delete t;
  for (TrackPath* t : m_bwd_track_paths) {
    if (std::find(m_fwd_track_paths.begin(), m_fwd_track_paths.end(), t) == m_fwd_track_paths.end())
      delete t;
  }
#ifndef VARNOS_SIX_AXIS
  delete m_ext_axis_path;
#endif
}

void ReversibleTrajectory::UseTrackPath(const std::vector<TrackPath*>& tracks) {
  if ((m_track_mode == 1 || m_track_mode == 2) && !tracks.empty() && !m_track_paths.empty()) {
    m_track_paths[0] = tracks[0];
    CalTrackPathRatio();
  }
}

void ReversibleTrajectory::SetExpectedVel(const ExpectedSpeed& speed) {
  m_desc.expected_speed = speed;
  m_expected_sd = ExpectedPathVel(speed);
}

void ReversibleTrajectory::Reset(const RestartType& type, const ExpectedSpeed& speed) {
  m_reached_end = false;
  // Only RESTART_FORWARD runs forward; every other restart type takes the backward paths.
  if (type != RESTART_FORWARD) {
    UseDirection(false);
    m_end_s = m_path_length;
  } else {
    UseDirection(true);
  }
  m_expected_sd = ExpectedPathVel(speed);
  m_zero_length = NoTravelLeft(m_no_travel);
  RenewCreateTime();
}

void ReversibleTrajectory::Restart(RestartType type, ExpectedSpeed& speed) {
  m_reached_end = false;
  if (type != RESTART_FORWARD) {
    // The backward path counts from the far end, so the stop point is mirrored: stopped at 3 on a
    // path of length 10, the way back starts at 7.
    m_start_s = m_path_length - m_stop_s;
    UseDirection(false);
    m_end_s = m_path_length;
  } else {
    m_start_s = m_stop_s;
    UseDirection(true);
#ifndef VARNOS_SIX_AXIS
    m_resumed = true;
#endif
  }
  m_expected_sd = ExpectedPathVel(speed);
  m_zero_length = NoTravelLeft(m_no_travel);
  RenewCreateTime();
}

void ReversibleTrajectory::ClampToEnd(double s, bool end_stop, MgPathPoint& out) {
  // A sample exactly at m_end_s passes unchanged and does not yet set m_reached_end; only one
  // beyond it does.
  if (s > m_end_s) {
    out.s = m_end_s;
    m_reached_end = true;
    if (std::fabs(m_end_s - m_path_length) < kEndEps && end_stop) {
      out.is_endpoint = true;
    } else {
      out.is_breakpoint = true;
    }
  } else {
    out.s = s;
  }
}

template <typename PathType>
int ReversibleTrajectory::SamplePaths(PathSamplerNew* sampler, std::vector<PathType*>& paths,
                                      const MgPathPoint& last, bool first, MgPathPoint& out) {
#ifndef VARNOS_SIX_AXIS
  if (m_group_model->m_models[0]->m_mech_unit_type == Model::MECH_UNIT_FOUR_AXIS) {
    ExternalAxisPath* ext = m_ext_axis_path;
    // After a forward Restart the external axis keeps its window, because setting it to 0..1 over
    // the shortened remainder would spread its whole travel over that rest.
    if (first && !m_resumed && ext && ext->m_moving) {
      ext->m_start_percent = 0.0;
      ext->m_end_percent = 1.0;
      ext->SetSPercent(m_start_s, m_end_s);
    }
    return sampler->SamplePath(paths, m_track_paths, ext, m_sample_orders, m_desc, last, first, out);
  }
#endif
  return sampler->SamplePath(paths, m_track_paths, m_sample_orders, m_desc, last, first, out);
}

template int ReversibleTrajectory::SamplePaths(PathSamplerNew*, std::vector<Path*>&,
                                               const MgPathPoint&, bool, MgPathPoint&);
template int ReversibleTrajectory::SamplePaths(PathSamplerNew*, std::vector<JntPath*>&,
                                               const MgPathPoint&, bool, MgPathPoint&);

double ReversibleTrajectory::AccelBound(const MgPathPoint& out) const {
  // With an expected velocity of 0.5 and sdmax 0.2, a program line gets 2.0 and a move with a
  // negative line number 0.6.
  return std::min(m_expected_sd, out.path_constraints.sdmax) *
         (m_desc.line_number < 0 ? kJogSddFactor : kProgramSddFactor);
}

}  // namespace Planning
