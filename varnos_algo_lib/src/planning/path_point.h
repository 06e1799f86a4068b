#pragma once

// Sampled path points: the state of a mechanical group (and of each of its units) at one
// path length s, with the bounds on path velocity, acceleration and jerk there.
// Derivatives "by s" are with respect to path length: qds = dq/ds, qdds = d2q/ds2, ...
// Bounds are in path length per second (sd), per second^2 (sdd), per second^3 (sddd).

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/load_inertia.h"

namespace Planning {

class TrajectoryNew;

// Failure codes of a sample (MgPathPoint::error) and the alarm each turns into.
enum PathPointError : int {
  PP_OK = 0,
  PP_IS_OVER_RANGE = 1,        // "50027"
  PP_IS_SINGULAR = 2,          // "50436"
  PP_IS_CONFDATA_ERROR = 3,    // "50080"
  PP_JNT_TRQ_OVERLOAD = 4,     // "50055"
  PP_OVER_LIMIT = 5,           // "50054"
#ifdef VARNOS_SIX_AXIS
  PP_TOOL_TILTED = 6,          // HN-type target more than 1 deg off vertical (no alarm)
#endif
};

// Alarm code of a sample's error code; nullptr for 0 or an unknown code.
const char* PathPointErrorAlarm(int error);

// Bounds of the path state at one path length. Upper bounds are the smallest over the units,
// lower bounds the largest.
struct PathConstraints {
  double s = 0.0;
  double sdmax = 0.0;
  double sdmin = 0.0;
  double sddmax = 0.0;
  double sddmin = 0.0;
  double sdddmax = 0.0;
  double sdddmin = 0.0;
  double sddddmax = 0.0;
  double sddddmin = 0.0;
  double sdmax_by_qd = 0.0;
  double sdmax_by_qdd = 0.0;
  double sdmax_by_torque = 0.0;
  double sdmax_by_tcp = 0.0;
  double sdmax_by_jerk = 0.0;
  double sdd_min_at_rest = 0.0;
  double sdd_min_at_sdmax = 0.0;
  double sdd_min_by_jerk = 0.0;
  double jerk_max = 0.0;
  double jerk_min = 0.0;
};

// One mechanical unit at one path length. Copies are deep; assignment reuses the target's
// arrays when the sizes agree.
class MuPathPoint {
 public:
  explicit MuPathPoint(unsigned int n = 0);
  MuPathPoint(const MuPathPoint&) = default;
  MuPathPoint& operator=(const MuPathPoint&) = default;
  virtual ~MuPathPoint() = default;

  // Resizes every per-joint array and constraint vector to n (contents after a size change
  // are unspecified) and sets both counts to n.
  void Resize(unsigned int n);
  // Clears the flags and the kinematic and dynamic terms; keeps fvs, fcs, fos, vt, vn,
  // frame, load and the counts.
  void SetZero();

  bool is_dynamic = true;
  bool is_cartesian = true;
  unsigned int num_of_joints = 0;
  KDL::Twist vt;  // d(flange motion)/ds, in the unit's base frame
  KDL::Twist vn;  // d2(flange motion)/ds2
  KDL::JntArray qds;
  KDL::JntArray qdds;
  KDL::JntArray qddds;
  KDL::JntArray ms;   // M(q) * qds: torque per unit path acceleration [N*m*s^2/m]
  KDL::JntArray cs;   // velocity-product torque per unit squared path velocity
  KDL::JntArray gs;   // gravity torque [N*m]
  KDL::JntArray fvs;  // viscous friction along the path
  KDL::JntArray fcs;  // Coulomb friction torque
  KDL::JntArray fos;  // friction offset torque
  Model::LoadInertia load;
  unsigned int num_of_constraints = 0;
  Eigen::VectorXd a_vect;
  Eigen::VectorXd b_vect;
  Eigen::VectorXd c_vect;
  Eigen::VectorXd d_vect;
  Eigen::VectorXd e_vect;
  Eigen::VectorXd f_vect;
  Eigen::VectorXd g_vect;
  Eigen::VectorXd h_vect;
  KDL::JntArray jnt_angle;  // [rad]
  KDL::Frame frame;         // flange frame at this point
  double manipulability = 0.0;
  int moving_wobj_index = 0;
};

// The mechanical group at one path length: one unit point per unit, in unit index order.
class MgPathPoint {
 public:
  // One unit point per entry of joint_counts. The empty default exists for value
  // containers and data ports; such a point takes its units from the first point that
  // is interpolated or copied into it.
  explicit MgPathPoint(std::vector<unsigned int> joint_counts = {});
  MgPathPoint(const MgPathPoint&) = default;
  MgPathPoint& operator=(const MgPathPoint&) = default;
  // Moves hand the unit points over without copying them, so that swapping two points (as
  // the data ports do) allocates nothing.
  MgPathPoint(MgPathPoint&&) = default;
  MgPathPoint& operator=(MgPathPoint&&) = default;
  virtual ~MgPathPoint() = default;

  // Clears s, the flags, the error, the trajectory values and every unit point; keeps
  // path_constraints, traj_ptr, the external-axis fields (four-axis) and the stream
  // number and time stamps (six-axis).
  void SetZero();
  // Euclidean norm of all units' qds taken together.
  double GetQdsNorm() const;

  // Interpolation between two consecutive samples p1.s <= p2.s at path length s. Each
  // fails (false, out untouched) when s lies outside [p1.s - kLerpEps, p2.s + kLerpEps].
  // None writes out's stream number or time stamps (six-axis).
  static bool Lerp(const MgPathPoint& p1, const MgPathPoint& p2, double s, MgPathPoint& out);
  static bool LerpMappings(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                           MgPathPoint& out);
  static bool LerpConstraints(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                              MgPathPoint& out);
  static bool LerpConstraints(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                              PathConstraints& constraints, double& sd);
  // The four values the deceleration probe reads (sdmax, jerk_max, jerk_min and the
  // expected velocity), computed exactly as LerpConstraints computes them; same range check
  // and failure print, and on failure the outputs are left untouched. Inline: it runs for
  // every probe sample.
  static bool LerpProbeBounds(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                              double& sdmax, double& jerk_max, double& jerk_min, double& sd) {
    if (s < p1.s - kLerpEps || s > p2.s + kLerpEps) {
      ReportLerpRange(p1, p2, s);
      return false;
    }
    const PathConstraints& b = p2.path_constraints;
    if (std::fabs(p1.s - p2.s) < kLerpEps) {
      sdmax = b.sdmax;
      jerk_max = b.jerk_max;
      jerk_min = b.jerk_min;
      sd = p2.sd_traj;
      return true;
    }
    const double w1 = (p2.s - s) / (p2.s - p1.s);
    const double w2 = 1.0 - w1;
    const PathConstraints& a = p1.path_constraints;
    // As the other interpolations: between equal values the value itself.
    const auto mix = [w1, w2](double x, double y) { return x == y ? x : w1 * x + w2 * y; };
    sdmax = mix(a.sdmax, b.sdmax);
    jerk_max = mix(a.jerk_max, b.jerk_max);
    jerk_min = mix(a.jerk_min, b.jerk_min);
    sd = mix(p1.sd_traj, p2.sd_traj);
    return true;
  }
  // The range-failure line of the interpolations, on standard output.
  static void ReportLerpRange(const MgPathPoint& p1, const MgPathPoint& p2, double s);
  static bool LerpConstraintsForAccelCheck(const MgPathPoint& p1, const MgPathPoint& p2,
                                           double s, PathConstraints& constraints, double& sd);
  static bool LerpConstraintsForDockCheck(const MgPathPoint& p1, const MgPathPoint& p2,
                                          double s, PathConstraints& constraints, double& sd);

  // Tolerance of the interpolation range and of a degenerate (same s) pair, in path length.
  static constexpr double kLerpEps = 1e-10;

  bool is_endpoint = false;
  int error = PP_OK;
  bool is_breakpoint = false;
  double s = 0.0;
  PathConstraints path_constraints;
  double sd_traj = 0.0;
  double sdd_traj = 0.0;
  double sd_original_traj = 0.0;
  boost::shared_ptr<TrajectoryNew> traj_ptr;
  std::vector<MuPathPoint> mu_points;
  double desired_t = 0.0;
  // The producer's count of stops when the point was sampled (the look-ahead's): a reader
  // that cleared its input behind a stop drops a point of a lower count that comes later.
  unsigned long long epoch = 0;
#ifndef VARNOS_SIX_AXIS
  double ext_axis_length = 0.0;
  double ext_axis_start_s = 0.0;
  double ext_axis_end_s = 0.0;
  double ext_axis_inertia = 0.0;
  double ext_axis_peak_torque = 0.0;
  double ext_axis_peak_turn_speed = 0.0;
  double ext_axis_peak_slope = 0.0;
  double ext_axis_jerk_max = 0.0;
  bool ext_axis_only = false;
#else
  // Stream number and time stamps of the sampled-point stream (SampledPointTagger): the
  // planner tells a lost point by a tag that does not follow the previous one.
  int tag = kNoTag;
  std::int64_t write_time = 0;  // [ns] written to the sampled-point port
  std::int64_t read_time = 0;   // [ns] read by the planner
  static constexpr int kNoTag = -1;
#endif
};

// Running numbers of the sampled-point stream, kept by its producer (the look-ahead):
// the points of one trajectory are numbered 1, 2, 3, ...; a point of another trajectory
// (told by its creation stamp) starts again at 1. Used by one thread.
class SampledPointTagger {
 public:
  // The number of the next point, whose trajectory has the creation stamp traj_stamp.
  int Next(std::int64_t traj_stamp);
#ifdef VARNOS_SIX_AXIS
  // Numbers the point and stamps its write time (now_ns, the framework clock in ns), just
  // before it is written.
  void Stamp(MgPathPoint& p, std::int64_t traj_stamp, std::int64_t now_ns);
#endif

 private:
  bool m_started = false;
  std::int64_t m_last_stamp = 0;
  int m_counter = 0;
};

std::ostream& operator<<(std::ostream& os, const MgPathPoint& pp);

}  // namespace Planning
