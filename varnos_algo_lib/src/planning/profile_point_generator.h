// Fixed-capacity list of precomputed path states, one cycle apart (the last interval may
// be shorter), with a read cursor and a phase-plane arc-length index. Sized once at
// construction; appending beyond the capacity drops the excess.
#ifndef VARNOS_PLANNING_PROFILE_POINT_GENERATOR_H
#define VARNOS_PLANNING_PROFILE_POINT_GENERATOR_H

#include <vector>

#include "planning/trajectory_point_acc.h"

namespace Planning {

class ProfilePointGenerator {
 public:
  ProfilePointGenerator() = default;
  explicit ProfilePointGenerator(int capacity) : m_states(capacity) {
    m_knot_arc.reserve(capacity + 1);
    m_knot_time.reserve(capacity + 1);
  }
  virtual ~ProfilePointGenerator() = default;

  // Beyond the capacity the state is dropped (inline: runs for every sample of a search).
  void AddPoint(const TrajectoryPointAcc& state) {
    if (m_total_num >= GetCapacity()) return;
    m_states[static_cast<std::size_t>(m_total_num++)] = state;
  }
  // Copies the state at the cursor and advances it; beyond the end the last stored state
  // (a zero state for an empty list) is handed out.
  bool GetNextState(TrajectoryPointAcc& state);
  bool GetNextStateWithoutCounting(TrajectoryPointAcc& state) const;
  bool ReachEnd(int n) const { return m_read_index >= m_total_num || m_read_index >= n; }
  int GetTotalNum() const { return m_total_num; }
  int GetCapacity() const { return static_cast<int>(m_states.size()); }
  int Copy(const ProfilePointGenerator& other);
  // Exchanges the contents (states, count, cursor, arc index) with other in constant time;
  // both must have been sized alike.
  void Swap(ProfilePointGenerator& other);
  int AddPart(const ProfilePointGenerator& other);
  int AddPartWithoutCounting(const ProfilePointGenerator& other);
  int ArclengthParameterize(double& length, double dt);
  TrajectoryPointAcc GetStateByArclength(double arc, double dt) const;
  void PrintAllStates() const;
  // Rewinds cursor and count.
  void Rewind() { m_read_index = m_total_num = 0; }
  const TrajectoryPointAcc& At(int i) const { return m_states[i]; }
  const TrajectoryPointAcc& Last() const;

  std::vector<TrajectoryPointAcc> m_states;
  int m_read_index = 0;
  int m_total_num = 0;
  double m_arc_length = 0.0;
  double m_arc_time = 0.0;
  // Knots (arc length, time) of the arc-length index, one per state; piecewise linear
  // between them. Kept in storage reserved at construction, so that indexing a list in the
  // servo cycle allocates nothing.
  std::vector<double> m_knot_arc;
  std::vector<double> m_knot_time;

 private:
  // Duration of the last interval: a full dt, or shorter when the last state ends on
  // a zero crossing of the acceleration (or of the velocity).
  double LastIntervalLength(double dt) const;
  TrajectoryPointAcc ReadAt(int i) const;
  void AddKnot(double arc, double time) {
    m_knot_arc.push_back(arc);
    m_knot_time.push_back(time);
  }
  // Time at `arc`, clamped to the knots' range (at least two knots).
  double TimeAtArc(double arc) const;
};

}  // namespace Planning

#endif  // VARNOS_PLANNING_PROFILE_POINT_GENERATOR_H
