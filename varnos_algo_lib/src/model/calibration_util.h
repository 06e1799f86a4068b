#pragma once

#include <vector>

#include <boost/shared_array.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/mech_group_model.h"

namespace Model {

// Taught joint set: one element per unit of the group (group order), each an array of that
// unit's joint vectors, one per taught point (index = point, from 0).
using TaughtJointSet = std::vector<boost::shared_array<KDL::JntArray>>;

// Tools, TCPs, work objects, user, base and conveyor frames from taught joint positions.
// Lengths in metres. Results: kCalibOk or one of the negative codes below; an output is
// written only on success unless a method says otherwise. Synchronous, no locks: one caller
// at a time (m_calib_errors is the only state).
class CalibrationUtil {
 public:
  static constexpr int kCalibOk = 0;
  static constexpr int kCalibUnitCount = -1;   // not one element per unit (or a step failed)
  static constexpr int kCalibTooClose = -2;    // poses / points not distinct enough
  static constexpr int kCalibDegenerate = -3;  // ill-conditioned or (nearly) collinear

  CalibrationUtil(MechGroupModel* group_model, MechGroupCoord* group_coord);
  virtual ~CalibrationUtil() = default;

  // Robot-held tool: TCP in the flange frame from four poses touching one world point.
  int GetTCPWith4Points(const TaughtJointSet& set, KDL::Vector& tcp);
  // TQ-type robot, planar: tcp = (x, y, 0) in the flange frame from two poses.
  int GetTCPWith2PointsForTQ(const TaughtJointSet& set, KDL::Vector& tcp);
  // World-fixed TCP touched four times by the robot-held pointer tool.
  int GetStationaryTCPWith4Points(const TaughtJointSet& set, const KDL::Frame& pointer,
                                  KDL::Vector& tcp);
  int GetToolOrientWith3PointsKuka(const TaughtJointSet& set, const KDL::Vector& tcp,
                                   KDL::Rotation& rot);
  int GetStationaryToolOrientWith3PointsKuka(const TaughtJointSet& set, const KDL::Frame& pointer,
                                             KDL::Rotation& rot);
  int GetToolFrameWith6Points(const TaughtJointSet& set, KDL::Frame& frame);
  int GetStationaryToolWith6Points(const TaughtJointSet& set, const KDL::Frame& pointer,
                                   KDL::Frame& frame);

  int GetUserFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool, KDL::Frame& frame);
  int GetWobjFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool,
                              const KDL::Frame& user, KDL::Frame& frame);
  int GetHeldWobjWith3Points(const TaughtJointSet& set, const KDL::Frame& stationary_tool,
                             const KDL::Frame& user, KDL::Frame& frame);
  int GetWobjTCPWith1PointsForTQ(const TaughtJointSet& set, const KDL::Frame& tool,
                                 KDL::Vector& position);
  int GetBaseFrame4PointsXZ(const TaughtJointSet& set, KDL::Vector ref, const KDL::Frame& tool,
                            KDL::Frame& frame);
  int GetGravityVectorInBase(const KDL::Frame& base, KDL::Vector& g);
  int GetConveyorBaseFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool,
                                      KDL::Frame& frame);
  int GetConveyorUserFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool,
                                      const KDL::Frame& conveyor_base, KDL::Frame& frame);
  int GetConveyorCamera9PixelPos(const TaughtJointSet& set, const KDL::Frame& tool, double d,
                                 const KDL::Frame& conveyor_base, KDL::Vector* out);
  int GetConveyorCamera3PixelPos(const TaughtJointSet& set, const KDL::Frame& tool, double d,
                                 const KDL::Frame& conveyor_base, KDL::Vector* out);

  MechGroupModel* m_group_model;  // not owned
  MechGroupCoord* m_group_coord;  // not owned
  double m_calib_errors[3] = {0.0, 0.0, 0.0};  // [m] min, rms, max of the last residuals

 private:
  // True when the set has one non-empty element per unit of the group.
  bool UnitsMatch(const TaughtJointSet& set) const;
  // Flange frame (tool = identity) or TCP frame of the robot unit in the world at point k.
  KDL::Frame TaughtFrame(const TaughtJointSet& set, int k, const KDL::Frame& tool) const;
  void SetResiduals(const double* e, int n);
  // Three-point frame from Q0 (origin), Q1 (on +x), Q2 (xy plane, +y side); the log text
  // is written on the collinearity failure.
  int ThreePointFrame(const KDL::Vector& q0, const KDL::Vector& q1, const KDL::Vector& q2,
                      const char* log_text, KDL::Frame& frame) const;
};

}  // namespace Model
