// Frame, work-object, base and conveyor operations of the calibration.
#include <cmath>

#include <rtt/Logger.hpp>

#include "model/calibration_util.h"
#include "model/quaternion.h"

namespace Model {
namespace {

constexpr double kMinPointDistance = 0.008;           // [m]
// Compared with the absolute cosine, so angles below 5 and above 175 degrees both count as
// collinear.
constexpr double kCollinearCos = 0.9961946980917455;  // cos(5 degrees)
constexpr double kGravity = 9.81;                     // [m/s^2]
constexpr double kGravityNormTol = 0.1;               // [m/s^2]

const char kUserFrameLog[] = "GetUserFrameWith3Point,如果第三点落在X轴5度范围内, 则报错";
const char kWobjFrameLog[] = "GetWorkPieceFrameWith3Point, 如果第三点落在X轴5度范围内, 则报错";

KDL::Vector Unit(KDL::Vector v) {
  v.Normalize();
  return v;
}

KDL::Rotation Orthonormal(const KDL::Rotation& r) { return Quaternion(r).ToRotation(); }

}  // namespace

// The third point only picks the plane and the side of +y; it need not be square to x. Points (0,
// 0, 0), (1, 0, 0) and (1, 1, 0) give v = (0.707, 0.707, 0), z = (0, 0, 1) and y = (0, 1, 0).
int CalibrationUtil::ThreePointFrame(const KDL::Vector& q0, const KDL::Vector& q1,
                                     const KDL::Vector& q2, const char* log_text,
                                     KDL::Frame& frame) const {
  if ((q0 - q1).Norm() < kMinPointDistance || (q0 - q2).Norm() < kMinPointDistance ||
      (q1 - q2).Norm() < kMinPointDistance)
    return kCalibTooClose;
  const KDL::Vector x = Unit(q1 - q0), v = Unit(q2 - q0);
  if (std::fabs(KDL::dot(x, v)) > kCollinearCos) {
    RTT::log(RTT::Logger::Info) << log_text << RTT::Logger::endl;
    return kCalibDegenerate;
  }
  const KDL::Vector z = Unit(x * v);
  const KDL::Vector y = z * x;
  frame = KDL::Frame(KDL::Rotation(x, y, z), q0);
  return kCalibOk;
}

// Uses only the TCP positions, so the tool's orientation while teaching has no effect on the axes.
// The local w keeps frame untouched on failure.
int CalibrationUtil::GetUserFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool,
                                             KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Frame w;
  const int r = ThreePointFrame(TaughtFrame(set, 0, tool).p, TaughtFrame(set, 1, tool).p,
                                TaughtFrame(set, 2, tool).p, kUserFrameLog, w);
  if (r != kCalibOk) return r;
  frame = KDL::Frame(Orthonormal(w.M), w.p);
  return kCalibOk;
}

int CalibrationUtil::GetWobjFrameWith3Points(const TaughtJointSet& set, const KDL::Frame& tool,
                                             const KDL::Frame& user, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Frame w;
  const int r = ThreePointFrame(TaughtFrame(set, 0, tool).p, TaughtFrame(set, 1, tool).p,
                                TaughtFrame(set, 2, tool).p, kWobjFrameLog, w);
  if (r != kCalibOk) return r;
  // Both frames are in the world, so this expresses the work object in the user frame: origins at
  // x = 3 and x = 1 with parallel axes give x = 2.
  const KDL::Frame rel = user.Inverse() * w;
  frame = KDL::Frame(Orthonormal(rel.M), rel.p);
  return kCalibOk;
}

// The work object moves with the flange and the tool stands still, so each pose is inverted to see
// the tool's origin from the flange. The three-point frame is therefore in flange coordinates, and
// user must be given in them too.
int CalibrationUtil::GetHeldWobjWith3Points(const TaughtJointSet& set,
                                            const KDL::Frame& stationary_tool,
                                            const KDL::Frame& user, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector q[3];
  for (int k = 0; k < 3; ++k)
    q[k] = (TaughtFrame(set, k, KDL::Frame::Identity()).Inverse() * stationary_tool).p;
  KDL::Frame w;
  const int r = ThreePointFrame(q[0], q[1], q[2], kWobjFrameLog, w);
  if (r != kCalibOk) return r;
  const KDL::Frame rel = user.Inverse() * w;
  frame = KDL::Frame(Orthonormal(rel.M), rel.p);
  return kCalibOk;
}

// Returns the TCP position in the world at the first taught point; further points are not read.
int CalibrationUtil::GetWobjTCPWith1PointsForTQ(const TaughtJointSet& set, const KDL::Frame& tool,
                                                KDL::Vector& position) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  position = TaughtFrame(set, 0, tool).p;
  return kCalibOk;
}

// Reads six points: 0 to 3 touch the reference point and are averaged, 4 gives the +x direction
// and 5 the +z side of the xz plane. With x = (1, 0, 0) and w = (0, 0, 1), y is (0, 1, 0).
int CalibrationUtil::GetBaseFrame4PointsXZ(const TaughtJointSet& set, KDL::Vector ref,
                                           const KDL::Frame& tool, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector p[6];
  for (int k = 0; k < 6; ++k) p[k] = TaughtFrame(set, k, tool).p;
  const KDL::Vector c = (p[0] + p[1] + p[2] + p[3]) * 0.25;
  double e[4];
  for (int k = 0; k < 4; ++k) e[k] = (c - p[k]).Norm();
  SetResiduals(e, 4);  // also when the axis points fail below
  if ((p[4] - c).Norm() < kMinPointDistance || (p[5] - c).Norm() < kMinPointDistance ||
      (p[5] - p[4]).Norm() < kMinPointDistance)
    return kCalibTooClose;
  const KDL::Vector x = Unit(p[4] - c), w = Unit(p[5] - c);
  const KDL::Vector y = Unit(w * x);
  const KDL::Vector z = Unit(x * y);
  const KDL::Frame m(KDL::Rotation(x, y, z), c);
  // m.Inverse() expresses the present base in the measured axes, and ref then places it in the
  // reference system. With parallel axes, c = (1, 0, 0.5) and ref = (1.2, 0, 0.5) move the base by
  // 0.2 m along x.
  frame = KDL::Frame(ref) * m.Inverse() * m_group_coord->GetMechUnitBaseFrame(0);
  return kCalibOk;
}

// Rotates world gravity into base axes; a base turned 180 degrees about x gives (0, 0, 9.81). A
// proper rotation keeps the length, so the norm test catches a matrix that is not one. g is
// written whatever the status.
int CalibrationUtil::GetGravityVectorInBase(const KDL::Frame& base, KDL::Vector& g) {
  g = base.M.Inverse() * KDL::Vector(0, 0, -kGravity);
  return std::fabs(g.Norm() - kGravity) < kGravityNormTol ? kCalibOk : kCalibUnitCount;
}

int CalibrationUtil::GetConveyorBaseFrameWith3Points(const TaughtJointSet& set,
                                                     const KDL::Frame& tool, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector p[3];
  for (int k = 0; k < 3; ++k) p[k] = TaughtFrame(set, k, tool).p;
  if ((p[1] - p[0]).Norm() < kMinPointDistance || (p[2] - p[0]).Norm() < kMinPointDistance ||
      (p[2] - p[1]).Norm() < kMinPointDistance)
    return kCalibTooClose;
  const KDL::Vector x = Unit(p[1] - p[0]), b = Unit(p[2] - p[0]);
  KDL::Vector z = Unit(x * b);
  if (z.z() < 0.0) z = -z;  // the conveyor's z axis points up in the world
  // Must follow the flip of z to keep the axes right-handed. With x = (1, 0, 0) and the third
  // point towards -y, z turns from (0, 0, -1) to (0, 0, 1) and y is (0, 1, 0).
  const KDL::Vector y = z * x;
  frame = KDL::Frame(Orthonormal(KDL::Rotation(x, y, z)), p[0]);
  return kCalibOk;
}

// Only the rotation of the taught frame is used, expressed relative to conveyor_base; the position
// is conveyor_base.p, not the first taught point.
int CalibrationUtil::GetConveyorUserFrameWith3Points(const TaughtJointSet& set,
                                                     const KDL::Frame& tool,
                                                     const KDL::Frame& conveyor_base,
                                                     KDL::Frame& frame) {
  KDL::Frame user = KDL::Frame::Identity();
  const int s = GetUserFrameWith3Points(set, tool, user);
  // Written whatever the status: after a failure the user frame is still the identity.
  frame = KDL::Frame((conveyor_base.Inverse() * user).M, conveyor_base.p);
  return s;
}

// Shifts each taught position back by d along the conveyor's x axis, staying in world coordinates:
// with that axis along world x and d = 0.5, (2, 1, 0) becomes (1.5, 1, 0). Both set and out must
// hold nine points.
int CalibrationUtil::GetConveyorCamera9PixelPos(const TaughtJointSet& set, const KDL::Frame& tool,
                                                double d, const KDL::Frame& conveyor_base,
                                                KDL::Vector* out) {
  if (!UnitsMatch(set) || out == nullptr) return kCalibUnitCount;
  for (int k = 0; k < 9; ++k)
    out[k] = TaughtFrame(set, k, tool).p - conveyor_base.M * KDL::Vector(d, 0, 0);
  return kCalibOk;
}

// Same shift as for nine points, but set and out need only three entries.
int CalibrationUtil::GetConveyorCamera3PixelPos(const TaughtJointSet& set, const KDL::Frame& tool,
                                                double d, const KDL::Frame& conveyor_base,
                                                KDL::Vector* out) {
  if (!UnitsMatch(set) || out == nullptr) return kCalibUnitCount;
  for (int k = 0; k < 3; ++k)
    out[k] = TaughtFrame(set, k, tool).p - conveyor_base.M * KDL::Vector(d, 0, 0);
  return kCalibOk;
}

}  // namespace Model
