#include "planning/sample_walk.h"

#include <algorithm>
#include <limits>

namespace Planning {

namespace {

constexpr int kBlendTrajectory = 2;

}  // namespace

double SampleWalk::TurnLength(const MgPathPoint& point) {
  double length = std::numeric_limits<double>::infinity();
  for (const MuPathPoint& u : point.mu_points) {
    const double turn = u.qdds.data.norm();
    if (turn > 0.0) length = std::min(length, u.qds.data.norm() / turn);
  }
  return length;
}

bool SampleWalk::Next(TrajectoryNew& t, const MgPathPoint& last, const MgPathPoint& now, double period, int step,
                      int& retreats, double& s) {
  const bool conveyor = t.IsConveyerTrackEnable();
  const double sdmax = now.path_constraints.sdmax;
  // The step to this point was sized by the bound at the point before. Where the bound falls
  // within the step (the turn of a tight blend, a wrist turning over) the step passed over
  // the part of the path that sets it, and the generator, which interpolates the bounds and
  // the joints' path derivatives between the points, would run through that part on the
  // values of its ends: the point is taken again nearer, one period's travel at its own
  // bound from the point before, until the step is no longer than that.
  const double travel = period * std::min(sdmax, now.sd_traj);
  // A blend's sharpest turn is always a point of its own (see below): the generator must see
  // its bound, however far below the bound of the point before it lies.
  const double turn = t.GetTurnS();
  if (step > 0 && !t.m_reached_end && !conveyor && retreats < kMaxStepRetreats && now.s != turn &&
      now.s - last.s > (1.0 + kStepSlack) * travel) {
    ++retreats;
    s = last.s + travel;
    return false;
  }
  retreats = 0;
  const double h = conveyor && sdmax < kConveyorSlowSdmax ? period * std::min(sdmax, 2.0 * now.sd_traj) : travel;
  // The generator interpolates the bounds and the joints' path derivatives between the points:
  // where the joints turn within a step (the apex of a sharp blend, a wrist near its stretched
  // position) the points are taken nearer, so that the turn shows in them.
  const double next = conveyor ? h : std::min(h, kTurnStepShare * TurnLength(now));
  if (t.m_desc.traj_type == kBlendTrajectory && step <= 1) {
    s = now.s + std::min(next, kBlendFirstStepShare * t.GetPathLength());
  } else {
    s += next;
  }
  // A corner that nearly goes back on itself turns within a length far shorter than a step:
  // no step passes over the turn, so its point carries the bound the turn sets.
  if (now.s < turn && s > turn) s = turn;
  return true;
}

}  // namespace Planning
