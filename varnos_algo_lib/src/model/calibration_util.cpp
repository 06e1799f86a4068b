/*
 * Computes tool data from taught joint positions: the position and orientation of a tool on the
 * flange, or of a world-fixed tool touched with a pointer. The methods check the set with
 * UnitsMatch, get world frames from TaughtFrame, reject unsuitable poses or points where the
 * solution needs it, and then solve. The TCP methods also leave their fit residuals in
 * m_calib_errors through SetResiduals. The six-point methods split one set into a TCP part and an
 * orientation part that share the fourth point.
 */
#include "model/calibration_util.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <Eigen/Dense>
#include <kdl/frames_io.hpp>
#include <kdl/kinfam_io.hpp>
#include <rtt/Logger.hpp>

#include "model/quaternion.h"

namespace Model {
namespace {

constexpr double kDistinctPose = 8 * 0.017453292519943295;  // [rad] 8 degrees
constexpr double kMinPointDistance = 0.008;                // [m]
constexpr double kCollinearCos = 0.9961946980917455;       // cos(5 degrees)
// The matrix tested is built from identities and rotations only, so its determinant has no length
// unit: it runs from 0 for four equal flange orientations to 4^6 = 4096 when the rotations sum to
// zero.
constexpr double kMinNormalDeterminant = 0.1;
constexpr unsigned kTqJointsRead = 4;                     // joints 1, 2 and 4 are compared

KDL::Rotation Orthonormal(const KDL::Rotation& r) { return Quaternion(r).ToRotation(); }

// KDL's Normalize turns a near-zero vector into (1, 0, 0) instead of dividing by zero, and that
// would pass as a valid axis; hence the distance and collinearity tests before the calls.
KDL::Vector Unit(KDL::Vector v) {
  v.Normalize();
  return v;
}

// Same pose: equal length and every joint within 8 degrees.
bool SamePose(const KDL::JntArray& a, const KDL::JntArray& b) {
  if (a.rows() != b.rows()) return false;
  for (unsigned i = 0; i < a.rows(); ++i)
    if (!(std::fabs(a(i) - b(i)) < kDistinctPose)) return false;
  return true;
}

bool IsTrack(MechUnitModel* m) { return m != nullptr && m->m_mech_unit_type == MECH_UNIT_TRACK; }

Eigen::Matrix3d ToEigen(const KDL::Rotation& r) {
  Eigen::Matrix3d m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
  return m;
}

Eigen::Vector3d ToEigen(const KDL::Vector& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// A taught set holding points `from`..`from + count - 1` of every unit of `set`.
TaughtJointSet SubSet(const TaughtJointSet& set, int from, int count) {
  TaughtJointSet out;
  for (const boost::shared_array<KDL::JntArray>& unit : set) {
    // The joint vectors are copied into a new array, so the caller's set stays as it was. A
    // shared_array carries no length: from + count must not exceed the taught points.
    boost::shared_array<KDL::JntArray> points(new KDL::JntArray[count]);
    for (int k = 0; k < count; ++k) points[k] = unit[from + k];
    out.push_back(points);
  }
  return out;
}

}  // namespace

CalibrationUtil::CalibrationUtil(MechGroupModel* group_model, MechGroupCoord* group_coord)
    : m_group_model(group_model), m_group_coord(group_coord) {}

bool CalibrationUtil::UnitsMatch(const TaughtJointSet& set) const {
  if (m_group_model == nullptr || m_group_coord == nullptr) return false;
  if (set.size() != m_group_model->m_models.size()) return false;
  for (const boost::shared_array<KDL::JntArray>& unit : set)
    if (!unit) return false;
  return true;
}

// Gathers point k of all units, since the coordinator takes the joints of the whole group. Both
// group pointers are dereferenced, so UnitsMatch must have succeeded first.
KDL::Frame CalibrationUtil::TaughtFrame(const TaughtJointSet& set, int k,
                                        const KDL::Frame& tool) const {
  std::vector<KDL::JntArray> q;
  q.reserve(set.size());
  for (const boost::shared_array<KDL::JntArray>& unit : set) q.push_back(unit[k]);
  // A frame that cannot be formed (joint count mismatch) stays the identity at the origin.
  KDL::Frame out = KDL::Frame::Identity();
  m_group_coord->GetMechUnitToolInWorld(static_cast<unsigned>(m_group_model->m_robot_index), q,
                                        tool, out);
  return out;
}

// Needs n >= 1, since e[0] seeds the extremes and n divides the sum. Residuals of 1 mm and 7 mm
// give minimum 1, rms sqrt(50 / 2) = 5 and maximum 7.
void CalibrationUtil::SetResiduals(const double* e, int n) {
  double lo = e[0], hi = e[0], sum = 0.0;
  for (int k = 0; k < n; ++k) {
    lo = std::min(lo, e[k]);
    hi = std::max(hi, e[k]);
    sum += e[k] * e[k];
  }
  m_calib_errors[0] = lo;
  m_calib_errors[1] = std::sqrt(sum / n);
  m_calib_errors[2] = hi;
}

// Solves 12 equations for 6 unknowns by least squares, so the touched point need not be known. tcp
// is assigned before the determinant test; after kCalibDegenerate its value must not be used.
int CalibrationUtil::GetTCPWith4Points(const TaughtJointSet& set, KDL::Vector& tcp) {
  constexpr int kPoints = 4;
  if (!UnitsMatch(set)) return kCalibUnitCount;
  static const int kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (size_t u = 0; u < set.size(); ++u) {
    if (IsTrack(m_group_model->GetMechUnitModel(static_cast<unsigned>(u)))) continue;
    for (const auto& p : kPairs)
      if (SamePose(set[u][p[0]], set[u][p[1]])) return kCalibTooClose;
  }
  KDL::Frame f[kPoints];
  for (int k = 0; k < kPoints; ++k) f[k] = TaughtFrame(set, k, KDL::Frame::Identity());

  // Unknowns x = (c, t): c the touched world point, t the TCP in the flange frame;
  // c - R_k t = p_k for every pose.
  Eigen::MatrixXd a(3 * kPoints, 6);
  Eigen::VectorXd b(3 * kPoints);
  for (int k = 0; k < kPoints; ++k) {
    a.block<3, 3>(3 * k, 0).setIdentity();
    a.block<3, 3>(3 * k, 3) = -ToEigen(f[k].M);
    b.segment<3>(3 * k) = ToEigen(f[k].p);
  }
  // Normal equations. If the flange turns about one common axis in all poses, the tool offset
  // along that axis cannot be told from a shift of the touched point, and n is singular.
  const Eigen::MatrixXd n = a.transpose() * a;
  const Eigen::VectorXd x = (Eigen::FullPivLU<Eigen::MatrixXd>(n).inverse() * a.transpose()) * b;
  tcp = KDL::Vector(x(3), x(4), x(5));
  if (!(n.determinant() > kMinNormalDeterminant)) return kCalibDegenerate;

  const Eigen::Vector3d t = x.segment<3>(3), c = x.segment<3>(0);
  double e[kPoints];
  for (int k = 0; k < kPoints; ++k)
    e[k] = (t - ToEigen(f[k].M).inverse() * (c - ToEigen(f[k].p))).norm();
  SetResiduals(e, kPoints);
  return kCalibOk;
}

// Unknowns are x = (cx, cy, tx, ty); the height is left out and the z of tcp is set to 0. As with
// four points, tcp is assigned before the singularity test.
int CalibrationUtil::GetTCPWith2PointsForTQ(const TaughtJointSet& set, KDL::Vector& tcp) {
  constexpr int kPoints = 2;
  if (!UnitsMatch(set)) return kCalibUnitCount;
  std::cout << m_group_model->GetMechUnitModelJntNum(
                   static_cast<unsigned>(m_group_model->m_robot_index))
            << std::endl;
  std::cout << "传入的第一组值=" << set[0][0] << std::endl;
  for (size_t u = 0; u < set.size(); ++u) {
    if (IsTrack(m_group_model->GetMechUnitModel(static_cast<unsigned>(u)))) continue;
    const KDL::JntArray& q0 = set[u][0];
    const KDL::JntArray& q1 = set[u][1];
    // Only joints the unit has: a unit without a fourth joint cannot be calibrated so.
    if (q0.rows() < kTqJointsRead || q1.rows() < kTqJointsRead) return kCalibTooClose;
    // Stricter than SamePose: each of the three joints must move by at least 8 degrees, so changes
    // of 30, 7 and 40 degrees are rejected because of the 7.
    for (unsigned j : {0u, 1u, 3u})
      if (std::fabs(q0(j) - q1(j)) < kDistinctPose) return kCalibTooClose;
  }
  KDL::Frame f[kPoints];
  for (int k = 0; k < kPoints; ++k) f[k] = TaughtFrame(set, k, KDL::Frame::Identity());
  std::cout << "第一组值计算的法兰坐标系=" << f[0].p << std::endl << f[0].M << std::endl;

  Eigen::Matrix4d a;
  Eigen::Vector4d b;
  for (int k = 0; k < kPoints; ++k) {
    const KDL::Rotation& r = f[k].M;
    a.row(2 * k) << 1, 0, -r(0, 0), -r(0, 1);
    a.row(2 * k + 1) << 0, 1, -r(1, 0), -r(1, 1);
    b(2 * k) = f[k].p.x();
    b(2 * k + 1) = f[k].p.y();
  }
  const Eigen::Matrix4d n = a.transpose() * a;
  auto cond = [](const Eigen::Matrix4d& m) {
    Eigen::JacobiSVD<Eigen::Matrix4d, Eigen::ColPivHouseholderQRPreconditioner> svd(m);
    const Eigen::Vector4d s = svd.singularValues();
    return s(0) / s(3);
  };
  std::cout << "cond(ATA)=" << cond(n) << std::endl;
  std::cout << "cond(A)=" << cond(a) << std::endl;
  const Eigen::FullPivLU<Eigen::Matrix4d> lu(n);
  const Eigen::Vector4d x = (lu.inverse() * a.transpose()) * b;
  tcp = KDL::Vector(x(2), x(3), 0.0);
  // Two poses with the same flange heading give equal 2 x 2 blocks and a singular matrix, even if
  // the joints passed the 8 degree test.
  if (!lu.isInvertible()) return kCalibDegenerate;

  double e[kPoints];
  for (int k = 0; k < kPoints; ++k) {
    const KDL::Rotation& r = f[k].M;
    const double det = r(0, 0) * r(1, 1) - r(1, 0) * r(0, 1);
    const double dx = x(0) - f[k].p.x(), dy = x(1) - f[k].p.y();
    // Inverse of the upper-left 2 x 2 block applied to (dx, dy).
    const double ix = (r(1, 1) * dx - r(0, 1) * dy) / det;
    const double iy = (-r(1, 0) * dx + r(0, 0) * dy) / det;
    e[k] = std::hypot(x(2) - ix, x(3) - iy);
  }
  // Four equations fix four unknowns, so these residuals are near zero for a well-conditioned pair
  // and say little about how accurately the points were taught.
  SetResiduals(e, kPoints);
  return kCalibOk;
}

// Averages the pointer positions in the world. Their scatter does not change the status and shows
// only in m_calib_errors.
int CalibrationUtil::GetStationaryTCPWith4Points(const TaughtJointSet& set,
                                                 const KDL::Frame& pointer, KDL::Vector& tcp) {
  constexpr int kPoints = 4;
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector p[kPoints];
  KDL::Vector sum = KDL::Vector::Zero();
  for (int k = 0; k < kPoints; ++k) {
    p[k] = TaughtFrame(set, k, pointer).p;
    sum += p[k];
  }
  tcp = sum * 0.25;
  double e[kPoints];
  for (int k = 0; k < kPoints; ++k) e[k] = (tcp - p[k]).Norm();
  SetResiduals(e, kPoints);
  return kCalibOk;
}

// Point 0 is the origin, point 1 gives tool +z, and point 2 fixes the plane whose normal becomes
// x. The tcp must be known beforehand, because the points compared are TCP positions, not flange
// positions.
int CalibrationUtil::GetToolOrientWith3PointsKuka(const TaughtJointSet& set,
                                                  const KDL::Vector& tcp, KDL::Rotation& rot) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Frame f[3];
  KDL::Vector p[3];
  for (int k = 0; k < 3; ++k) {
    f[k] = TaughtFrame(set, k, KDL::Frame::Identity());
    p[k] = f[k].M * tcp + f[k].p;
  }
  const KDL::Vector a = p[1] - p[0], b = p[0] - p[2];
  if (a.Norm() < kMinPointDistance || b.Norm() < kMinPointDistance ||
      (p[2] - p[1]).Norm() < kMinPointDistance)
    return kCalibTooClose;
  const KDL::Vector ah = Unit(a), bh = Unit(b);
  if (std::fabs(KDL::dot(ah, bh)) > kCollinearCos) {
    RTT::log(RTT::Logger::Info) << "六点法" << "如果第三点落在Z轴" << "5度范围内, 则报错"
                                << RTT::Logger::endl;
    return kCalibDegenerate;
  }
  // b runs from point 2 to point 0, the reverse of the stationary method, which sets the signs of
  // x and y. With ah = (0, 0, 1) and point 2 towards +y, bh = (0, -1, 0) and n = (-1, 0, 0).
  const KDL::Vector n = bh * ah;
  // Each axis is expressed in the flange frame of the pose that defined it. If those two poses
  // differ in orientation, x and z need not be exactly perpendicular, hence the normalised y and
  // the Orthonormal call.
  const KDL::Vector z = Unit(f[1].M.Inverse() * ah);
  const KDL::Vector x = Unit(f[2].M.Inverse() * n);
  const KDL::Vector y = Unit(z * x);
  rot = Orthonormal(KDL::Rotation(x, y, z));
  return kCalibOk;
}

int CalibrationUtil::GetStationaryToolOrientWith3PointsKuka(const TaughtJointSet& set,
                                                            const KDL::Frame& pointer,
                                                            KDL::Rotation& rot) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector p[3];
  for (int k = 0; k < 3; ++k) p[k] = TaughtFrame(set, k, pointer).p;
  const KDL::Vector a = p[1] - p[0], b = p[2] - p[0];
  if (a.Norm() < kMinPointDistance || b.Norm() < kMinPointDistance ||
      (p[2] - p[1]).Norm() < kMinPointDistance)
    return kCalibTooClose;
  const KDL::Vector ah = Unit(a), bh = Unit(b);
  if (std::fabs(KDL::dot(ah, bh)) > kCollinearCos) {
    RTT::log(RTT::Logger::Info) << "六点法" << "如果第三点落在z轴" << "5度范围内, 则报错"
                                << RTT::Logger::endl;
    return kCalibDegenerate;
  }
  const KDL::Vector z = ah;
  // The cross product has length sin(angle), 0.5 at 30 degrees, so x needs normalising; y, made
  // from two perpendicular unit vectors, does not.
  const KDL::Vector x = Unit(bh * ah);
  const KDL::Vector y = z * x;
  rot = Orthonormal(KDL::Rotation(x, y, z));
  return kCalibOk;
}

// Points 0 to 3 give the TCP and points 3 to 5 the orientation, which needs that TCP, so the order
// is fixed. A failure in either step is reported as kCalibUnitCount and leaves frame unchanged.
int CalibrationUtil::GetToolFrameWith6Points(const TaughtJointSet& set, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector t;
  KDL::Rotation r;
  if (GetTCPWith4Points(SubSet(set, 0, 4), t) != kCalibOk) return kCalibUnitCount;
  if (GetToolOrientWith3PointsKuka(SubSet(set, 3, 3), t, r) != kCalibOk) return kCalibUnitCount;
  frame = KDL::Frame(r, t);
  return kCalibOk;
}

// The origin of frame is the mean of the first four touches, while the axes start from point 3
// alone. Both are in world coordinates.
int CalibrationUtil::GetStationaryToolWith6Points(const TaughtJointSet& set,
                                                  const KDL::Frame& pointer, KDL::Frame& frame) {
  if (!UnitsMatch(set)) return kCalibUnitCount;
  KDL::Vector t;
  KDL::Rotation r;
  if (GetStationaryTCPWith4Points(SubSet(set, 0, 4), pointer, t) != kCalibOk)
    return kCalibUnitCount;
  if (GetStationaryToolOrientWith3PointsKuka(SubSet(set, 3, 3), pointer, r) != kCalibOk)
    return kCalibUnitCount;
  frame = KDL::Frame(r, t);
  return kCalibOk;
}

}  // namespace Model
