#pragma once

// Paths on a work object riding on a conveyor: a static path relative to the work object,
// timed by its own jerk-limited profile, superposed on the work object's travel along the
// conveyor's x axis at constant speed, then a synchronous phase in which the tool rides
// with the conveyor for the waiting time. s is the tool's arc length in the world.
//
// Clocks: the conveyor clock (seconds since the instant the work-object record
// describes; m_path_start_time and m_path_end_time) and the path time t (since the start
// or restart of this path); the profile is evaluated at t + m_duration_skip.

#include <boost/shared_ptr.hpp>

#include "planning/path.h"
#include "planning/path_line.h"
#include "planning/spline.h"
#include "planning/trajectory_description.h"
#include "planning/velocity_profile.h"

namespace Planning {

// What the line and the circle on a moving work object share.
class Path_Superposition : public Path {
 public:
  KDL::Frame Pos(double s) override;
  KDL::Twist Vel(double s, double sd) override;
  KDL::Twist Acc(double s, double sd, double sdd) override;
  int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1, KDL::Twist& d2) override;
  double GetPathLengthTrans(double, double) override { return 0.0; }
  double GetPathLengthRot(double, double) override { return 0.0; }
  ~Path_Superposition() override = default;
  // Expected path velocity at s [m/s] and conveyor time at which s is reached [s].
  double GetExpSd(double s) override;
  double GetExpectedT(double s) override;
  void SetEndStop(bool stop) override { m_end_stop = stop; }
  bool IsEndStop() override { return m_end_stop; }
  boost::shared_ptr<Path> GetStaticPath() override { return m_static_path; }
  boost::shared_ptr<VelocityProfile> GetVelProfile() override { return m_vel_profile; }
  // The static path's twist (work-object coordinates) at profile time t.
  KDL::Twist GetStaticVelByTime(double t) override;
  ConveyorCoordWobj GetWobj() override { return m_wobj; }
  // Ends the path where the static path has covered fraction of its length (no
  // synchronous phase then).
  void SetPathEndBySIn(double fraction) override;
  double GetEndS() override { return m_path_length; }
  double GetPathStartTime() override { return m_path_start_time; }
  double GetDurationSkip() override { return m_duration_skip; }
  double GetPathEndTime() override { return m_path_end_time; }
  // Restarts at conveyor time new_start from where the static path has covered fraction.
  void ResetPathStart(double new_start, double fraction) override;
  // World arc length for a static distance d from the static start / before its end.
  double GetDynamicSFromStaticS_start(double d) override;
  double GetDynamicSFromStaticS_end(double d) override;
  // Path time of s in the motion phase.
  double GetTFromS(double s) override;

  // Rebuilds S(t) and R(t) from path time 0 to duration with the knot step; returns the
  // world arc length after duration.
  double ArclengthParameterize(double start_speed, double duration, double step);
  void GetMovingWobjPos(double t, KDL::Frame& out);
  void GetTcpInWobjByTime(double t, KDL::Frame& out);
  void GetTcpInWorldByTime(double t, KDL::Frame& out);
  void GetSyncPathEndPos(KDL::Frame& from, KDL::Frame& out);
  // Writes only the point of out.
  void GetSyncPathPosByTime(double t, KDL::Frame& out);
  void PrintPathVelAccTest1() {}
  void PrintPathVelAccTest2() {}

  // False when the profile over the static path could not be planned (for example a
  // reorientation with no orientation speed): the path then stands on the work object
  // at its start frame, and the command that built it must refuse the move.
  bool IsValid() const { return m_valid; }
  // Time step between the knots of S and R for the expected TCP speed [m/s].
  static double KnotStep(double tcp_speed);

  static constexpr double kMinConveyorSpeed = 0.004;  // [m/s]
  static constexpr double kWaitForever = 10000.0;     // [s], for a waiting time of -1
  static constexpr double kZeroLength = 1e-5;         // [m]
  static constexpr double kTimeBisectionEps = 5e-6;   // [s]

  boost::shared_ptr<Path> m_static_path;
  boost::shared_ptr<VelocityProfile> m_vel_profile;
  double m_profile_start_pos = 0.0;
  double m_profile_end_pos = 0.0;
  double m_trans_start_vel = 0.0;
  double m_trans_end_vel = 0.0;
  double m_trans_max_vel = 0.0;
  double m_trans_max_acc = 0.0;
  double m_trans_max_jerk = 0.0;
  double m_motion_duration = 0.0;  // T
  bool m_zero_length = false;
  ConveyorCoordWobj m_wobj;
  CubicSpline m_arclength_spline;     // S(t): world arc length over path time
  CubicSpline m_rot_progress_spline;  // R(t): orientation progress over path time
  double m_rot_progress_scale = 0.0;  // rho
  double m_rot_per_length = 1.0;      // k
  double m_min_rot_rate = 0.001;
  double m_motion_length = 0.0;  // L1
  boost::shared_ptr<Path_Line> m_sync_path;
  KDL::Frame m_motion_end_frame;
  KDL::Frame m_sync_end_frame;
  double m_wait_time = 0.0;  // B
  double m_wait_length = 0.0;
  double m_total_duration = 0.0;
  double m_duration_skip = 0.0;
  double m_end_time_rel = 0.0;
  double m_path_start_time = 0.0;  // t0
  double m_path_end_time = 0.0;
  bool m_end_stop = true;
  double m_min_exp_sd = 0.001;
  double m_knot_step = 0.05;

 protected:
  Path_Superposition(const SlipData& zone, const ConveyorCoordWobj& wobj, double wait_time,
                     double start_time, unsigned int mech_unit_index);
  Path_Superposition(const Path_Superposition&) = default;
  // Plans the profile over the static path with the given limits and builds the motion
  // phase, the timing and the synchronous line. pure_reorientation: the static path only
  // turns the tool (timed with orientation limits by the caller).
  void Build(double tcp_speed, double max_vel, double max_acc, double max_jerk,
             bool pure_reorientation);

 private:
  double Vc() const { return m_wobj.conveyor_speed; }
  // Profile at profile time tau: position, velocity, acceleration.
  void Profile(double tau, double& p, double& pd, double& pdd) const;
  // World velocity of the tool point at path time t.
  KDL::Vector WorldVel(double t) const;
  // World arc length at path time t (also without splines).
  double ArcAtTime(double t) const;
  // Static path argument of the orientation at path time t, and its first and second
  // time derivatives.
  void OrientationArg(double t, double& o, double& od, double& odd) const;
  void RebuildSync();
  KDL::Rotation Rcw() const { return m_wobj.conveyor_in_world.M * m_wobj.wobj_in_conveyor.M; }

  bool m_valid = true;
  bool m_pure_reorientation = false;
  double m_rot_progress_offset = 0.0;  // static orientation argument turned before a restart
};

// Linear move taught relative to a moving work object.
class Path_Line_Superposition : public Path_Superposition {
 public:
  // start, end: tool frames relative to the work object. Of desc only expected_speed is
  // read (TCP speed V, orientation speed). wait_time -1 means 10000 s.
  Path_Line_Superposition(const KDL::Frame& start, const KDL::Frame& end, double eq_radius,
                          SlipData zone, ConveyorCoordWobj wobj, TrajectoryDescription& desc,
                          double wait_time, double start_time, unsigned int mech_unit_index);
  ~Path_Line_Superposition() override = default;
  // Shares the static line, the profile and the synchronous line; copies the rest.
  Path* Clone() override;
  void PrintGetTcpInWobjByTime() {}
  void PrintRotVTest() {}

  KDL::Frame m_start_frame;
  KDL::Frame m_end_frame;
  double m_rot_start_vel = 0.0;
  double m_rot_end_vel = 0.0;
  double m_rot_max_vel = 0.0;
  double m_rot_max_acc = 0.0;
  double m_rot_max_jerk = 0.0;

 private:
  Path_Line_Superposition(const Path_Line_Superposition&) = default;
};

// Circular move taught relative to a moving work object.
class Path_Circle_Superposition : public Path_Superposition {
 public:
  // start, end, center, normal relative to the work object (centre constructor of the
  // arc). Of desc only the TCP speed is read.
  Path_Circle_Superposition(const KDL::Frame& start, const KDL::Frame& end,
                            const KDL::Vector& center, double eq_radius, const SlipData& zone,
                            const KDL::Vector& normal, ConveyorCoordWobj wobj,
                            TrajectoryDescription& desc, double wait_time, double start_time,
                            unsigned int mech_unit_index);
  ~Path_Circle_Superposition() override = default;
  Path* Clone() override;

 private:
  Path_Circle_Superposition(const Path_Circle_Superposition&) = default;
};

}  // namespace Planning
