#pragma once

// The operations of the force control component that the robot language's force-control
// statements call directly from a program task's thread. ForceControlComponent implements
// them; the language finds them on the robot's running "ForceControlComponent" peer.
//
// Units: SI (m, rad, N, N*m, s); the frames of Tool and Wobj are stored in mm.

#include <vector>

#include <kdl/frames.hpp>

#include "control/fc_load_id.h"
#include "control/fc_records.h"
#include "control/fc_xyz_num.h"

struct Tool;
struct Wobj;

class ForceControlOps {
 public:
  virtual ~ForceControlOps() = default;

  // Activation, calibration, load identification.
  virtual bool FcAct(Tool* tool, Wobj* wobj, int frame_type) = 0;
  virtual void FcDeact() = 0;
  virtual bool FcCalib(const Control::FcLoadData& load) = 0;
  // 0 set; -1 force control active; -2 unknown type.
  virtual int FcSetSensorCalibType(int type) = 0;
  virtual bool ResetBias() = 0;
  virtual void FcSetF(const std::vector<double>& kp, const std::vector<double>& ki, const std::vector<double>& kd,
                      const std::vector<double>& selection) = 0;
  virtual bool InitLoadIDProcess(int type) = 0;
  // False until the identification motion has ended (the first call starts it).
  virtual bool FcLoadID() = 0;
  virtual bool GetLoadIDResult(Control::FcLoadData& load) = 0;

  // Supervision.
  virtual bool FcSupvForce(const Control::FcBoxVol& box) = 0;
  virtual bool FcSupvTorque(const Control::FcBoxVol& box) = 0;
  virtual bool FcSupvLineSpeed(const Control::FcBoxVol& box) = 0;
  virtual bool FcSupvOrientSpeed(const Control::FcBoxVol& box) = 0;
  virtual bool FcSupvPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) = 0;
  virtual bool FcSupvPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) = 0;
  virtual bool FcSupvPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) = 0;
  virtual bool FcSupvPosOrient(const KDL::Frame& frame, const Control::FcOrient& orient) = 0;

  // End conditions.
  virtual bool FcCondF(const Control::FcBoxVol& box) = 0;
  virtual bool FcCondTorque(const Control::FcBoxVol& box) = 0;
  virtual bool FcCondLineSpeed(const Control::FcBoxVol& box) = 0;
  virtual bool FcCondOrientSpeed(const Control::FcBoxVol& box) = 0;
  virtual bool FcCondPosB(const KDL::Frame& frame, const Control::FcBoxVol& box) = 0;
  virtual bool FcCondPosS(const KDL::Frame& frame, const Control::FcSphereVol& sphere) = 0;
  virtual bool FcCondPosC(const KDL::Frame& frame, const Control::FcCylinderVol& cylinder) = 0;
  virtual bool FcCondOrient(const KDL::Frame& frame, const Control::FcOrient& orient) = 0;
  // True while the conditions set since the last reset still hold.
  virtual bool FcGetCond(bool stop_reference) = 0;
  virtual bool FcResetCond() = 0;

  // Reference movements, forces and their ramps.
  virtual bool FcRefLine(int direction, double speed, double amplitude, bool flag) = 0;
  virtual bool FcRefRot(int axis, double speed, double amplitude, bool flag) = 0;
  virtual bool FcRefSpiral(int plane, double speed, double radius, int turns) = 0;
  virtual bool FcRefCircle(int plane, double speed, double radius) = 0;
  virtual bool FcRefForce(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                          const Control::FcXyzNum& period) = 0;
  virtual bool FcRefTorque(const Control::FcXyzNum& offset, const Control::FcXyzNum& amplitude,
                           const Control::FcXyzNum& period) = 0;
  virtual void SetRefFTRamp(double factor) = 0;
  virtual void SetRefMoveRamp(double factor) = 0;
  virtual bool FcRefStart() = 0;
  virtual bool FcRefStop() = 0;
};
