#pragma once

// Cartesian path: the tool frame as a function of the path length s in [0, m_path_length],
// without timing. Lengths in metres, angles in radians; derivatives "by s" are with
// respect to path length. Paths are complete after construction and read-only afterwards
// (except the setters of the paths on a moving work object); holders copy them by Clone.

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "planning/conveyor_coord_wobj.h"
#include "planning/slip_data.h"

namespace Planning {

class VelocityProfile;

// Kind codes of the concrete paths (m_path_type).
enum PathType : int32_t {
  PATH_LINE = 1,
  PATH_CIRCLE = 2,
  PATH_BLENDING = 3,
  PATH_MAPPING = 4,
  PATH_TROCHOID = 6,
  PATH_LINE_SUPERPOSITION = 7,    // line on a moving work object
  PATH_CIRCLE_SUPERPOSITION = 8,  // circle on a moving work object
};

class Path {
 public:
  virtual KDL::Frame Pos(double s) = 0;
  // Cartesian velocity at s when s advances at sd.
  virtual KDL::Twist Vel(double s, double sd) = 0;
  // Cartesian acceleration at s for path velocity sd and path acceleration sdd.
  virtual KDL::Twist Acc(double s, double sd, double sdd) = 0;
  // Frame at s and its first (d1) and second (d2) derivatives by s. Returns 0.
  virtual int32_t GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                  KDL::Twist& d2) = 0;
  // Angle of an arc length (circles only).
  virtual double CircleAngle(double arc) { return 0.0; }
  // Translational distance and orientation angle covered between s0 and s1.
  virtual double GetPathLengthTrans(double s0, double s1) = 0;
  virtual double GetPathLengthRot(double s0, double s1) = 0;
  virtual ~Path() = default;
  // Timing of the paths on a moving work object; other paths keep these defaults.
  virtual double GetExpSd(double s) { return 0.0; }
  virtual double GetExpectedT(double s) { return 0.0; }
  virtual void SetEndStop(bool stop) {}
  virtual bool IsEndStop() { return true; }
  virtual boost::shared_ptr<Path> GetStaticPath() { return boost::shared_ptr<Path>(); }
  virtual boost::shared_ptr<VelocityProfile> GetVelProfile() {
    return boost::shared_ptr<VelocityProfile>();
  }
  virtual KDL::Twist GetStaticVelByTime(double t) { return KDL::Twist::Zero(); }
  virtual ConveyorCoordWobj GetWobj() { return ConveyorCoordWobj(); }
  virtual void SetPathEndBySIn(double fraction) {}
  virtual double GetEndS() { return 0.0; }
  virtual double GetPathStartTime() { return 0.0; }
  virtual double GetDurationSkip() { return 0.0; }
  virtual double GetPathEndTime() { return 0.0; }
  virtual void ResetPathStart(double, double) {}
  virtual double GetDynamicSFromStaticS_start(double s) { return s; }
  virtual double GetDynamicSFromStaticS_end(double s) { return s; }
  virtual double GetTFromS(double s) { return 0.0; }
  virtual int32_t GetMechUnitIndex() { return static_cast<int32_t>(m_mech_unit_index); }
  // A new heap copy, owned by the caller.
  virtual Path* Clone() = 0;

  double GetPathLength() const { return m_path_length; }
  int32_t GetPathType() const { return m_path_type; }

  SlipData m_slip_data;
  double m_trans_length = 0.0;  // translational length of the whole path
  double m_rot_angle = 0.0;     // total orientation change [rad]
  double m_path_length = 0.0;   // end value of s
  bool m_rot_dominant = false;  // s measures orientation change, not translation
  int32_t m_path_type = 0;
  uint32_t m_mech_unit_index = 0;

 protected:
  Path() = default;
  Path(const Path&) = default;
  Path& operator=(const Path&) = default;
};

}  // namespace Planning
