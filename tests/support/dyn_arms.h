#pragma once

#include "support/unit_model.h"

// Six-joint arms for the dynamics tests and benchmarks: a DH chain in KDL with the full set
// of link parameters (the independent reference), and the base parameters and load
// coefficients the linear model uses for the same arm, built from the grouping rules.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/frames.hpp>
#include <kdl/rigidbodyinertia.hpp>
#include <kdl/rotationalinertia.hpp>
#include <kdl/segment.hpp>

#include "model/linear_inverse_dynamic_solver.h"
#include "model/load_inertia.h"
#include "model/robot_model.h"

namespace varnos {
namespace test {

enum class ArmForm { kSerial, kUr };

// Link parameters about the link frame origin, in link axes (inertia tensor entries, first
// moments, mass).
struct LinkParams {
  double XX, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M;
};

struct DhArm {
  ArmForm form = ArmForm::kSerial;
  std::vector<double> dh = std::vector<double>(12, 0.0);  // a1..a6, d1..d6 [m]
  LinkParams links[6];

  double a(int j) const { return dh[j - 1]; }
  double d(int j) const { return dh[5 + j]; }
};

inline double Alpha(ArmForm f, int j) {
  static const double kSerial[6] = {-M_PI / 2, 0, -M_PI / 2, M_PI / 2, -M_PI / 2, 0};
  static const double kUr[6] = {-M_PI / 2, 0, 0, -M_PI / 2, M_PI / 2, 0};
  return f == ArmForm::kSerial ? kSerial[j - 1] : kUr[j - 1];
}
inline double Theta0(ArmForm f, int j) {
  static const double kSerial[6] = {0, -M_PI / 2, 0, 0, 0, 0};
  static const double kUr[6] = {0, -M_PI / 2, 0, -M_PI / 2, 0, 0};
  return f == ArmForm::kSerial ? kSerial[j - 1] : kUr[j - 1];
}

// The flange frame relative to frame 6 as the load coefficients assume it.
inline KDL::Rotation FlangeInFrame6(ArmForm f) {
  return f == ArmForm::kSerial ? KDL::Rotation::RotZ(M_PI) : KDL::Rotation::RotZ(-M_PI / 2);
}

inline KDL::RigidBodyInertia ToKdl(const LinkParams& p) {
  const KDL::Vector c(p.MX / p.M, p.MY / p.M, p.MZ / p.M);
  // Inertia about the centre of mass from the one about the origin (parallel axes).
  const double c2 = KDL::dot(c, c);
  const KDL::RotationalInertia ic(p.XX - p.M * (c2 - c.x() * c.x()), p.YY - p.M * (c2 - c.y() * c.y()),
                                  p.ZZ - p.M * (c2 - c.z() * c.z()), p.XY + p.M * c.x() * c.y(),
                                  p.XZ + p.M * c.x() * c.z(), p.YZ + p.M * c.y() * c.z());
  return KDL::RigidBodyInertia(p.M, c, ic);
}

inline KDL::RigidBodyInertia ToKdl(const Model::LoadInertia& l) {
  const KDL::Vector c = l.mass > 0 ? KDL::Vector(l.mx, l.my, l.mz) / l.mass : KDL::Vector::Zero();
  // LoadInertia's moments are about the flange origin here (products zero).
  const double c2 = KDL::dot(c, c);
  const KDL::RotationalInertia ic(l.ixx - l.mass * (c2 - c.x() * c.x()),
                                  l.iyy - l.mass * (c2 - c.y() * c.y()),
                                  l.izz - l.mass * (c2 - c.z() * c.z()), l.mass * c.x() * c.y(),
                                  l.mass * c.x() * c.z(), l.mass * c.y() * c.z());
  return KDL::RigidBodyInertia(l.mass, c, ic);
}

// KDL chain of the arm (lengths the form does not read are taken as 0); with a payload, a
// fixed flange segment carrying it.
inline KDL::Chain MakeDhChain(const DhArm& arm, const Model::LoadInertia* load = nullptr) {
  const bool serial = arm.form == ArmForm::kSerial;
  KDL::Chain c;
  for (int j = 1; j <= 6; ++j) {
    double a = arm.a(j), d = arm.d(j);
    if (serial) {
      if (j >= 4) a = 0;
      if (j != 4 && j != 6) d = 0;
    } else {
      if (j != 2 && j != 3) a = 0;
      if (j < 4) d = 0;
    }
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                              KDL::Frame::DH(a, Alpha(arm.form, j), d, Theta0(arm.form, j)),
                              ToKdl(arm.links[j - 1])));
  }
  if (load != nullptr)
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(FlangeInFrame6(arm.form)),
                              ToKdl(*load)));
  return c;
}

// The 54 parameters (friction zero) of the arm by the grouping rules of each form.
inline std::vector<double> BaseParams(const DhArm& arm) {
  const LinkParams* L = arm.links - 1;  // L[1]..L[6]
  auto msum = [&](int from) {
    double s = 0;
    for (int j = from; j <= 6; ++j) s += L[j].M;
    return s;
  };
  const double a1 = arm.a(1), a2 = arm.a(2), a3 = arm.a(3), d4 = arm.d(4), d5 = arm.d(5),
               d6 = arm.d(6);
  std::vector<double> b(54, 0.0);
  if (arm.form == ArmForm::kSerial) {
    b[0] = L[1].YY + L[2].YY + L[3].ZZ + a1 * a1 * L[1].M + 2 * a1 * L[1].MX +
           (a1 * a1 - a2 * a2) * L[2].M + (a1 * a1 - a2 * a2 - a3 * a3) * msum(3);
    b[6] = L[2].XZ - a2 * L[2].MZ + a2 * L[3].MY;
    b[14] = L[3].XX - L[3].ZZ + L[4].ZZ + 2 * d4 * L[4].MY + a3 * a3 * L[3].M +
            (a3 * a3 + d4 * d4) * msum(4);
    b[15] = L[3].XY - a3 * L[3].MY;
    b[16] = L[3].XZ;
    b[17] = L[3].YY + L[4].ZZ + 2 * d4 * L[4].MY - a3 * a3 * L[3].M + (d4 * d4 - a3 * a3) * msum(4);
    b[18] = L[3].YZ;
    b[20] = L[3].MZ + L[4].MY + d4 * msum(4);
    b[24] = L[4].XX - L[4].ZZ + L[5].ZZ;
    b[27] = L[4].YY + L[5].ZZ;
    b[30] = L[4].MZ - L[5].MY;
  } else {
    b[0] = L[1].YY + L[2].YY + L[3].YY + L[4].ZZ - 2 * d4 * L[4].MY - a2 * a2 * L[2].M -
           (a2 * a2 + a3 * a3) * L[3].M + (d4 * d4 - a2 * a2 - a3 * a3) * msum(4);
    b[6] = L[2].XZ - a2 * (L[2].MZ + L[3].MZ) + a2 * L[4].MY - a2 * d4 * msum(4);
    b[14] = L[3].XX - L[3].YY + a3 * a3 * msum(3);
    b[15] = L[3].XY;
    b[16] = L[3].XZ - a3 * L[3].MZ + a3 * L[4].MY - a3 * d4 * msum(4);
    b[17] = L[3].YZ;
    b[18] = L[3].ZZ - a3 * a3 * msum(3);
    b[20] = L[3].MY;
    b[24] = L[4].XX - L[4].ZZ + L[5].ZZ + 2 * d5 * L[5].MY + d5 * d5 * msum(5);
    b[27] = L[4].YY + L[5].ZZ + 2 * d5 * L[5].MY + d5 * d5 * msum(5);
    b[30] = L[4].MZ + L[5].MY + d5 * msum(5);
  }
  b[4] = L[2].XX - L[2].YY + a2 * a2 * msum(2);
  b[5] = L[2].XY;
  b[7] = L[2].YZ;
  b[8] = L[2].ZZ - a2 * a2 * msum(2);
  b[9] = L[2].MX + a2 * msum(2);
  b[10] = L[2].MY;
  b[19] = L[3].MX + a3 * msum(3);
  b[25] = L[4].XY;
  b[26] = L[4].XZ;
  b[28] = L[4].YZ;
  b[29] = L[4].MX;
  b[34] = L[5].XX - L[5].ZZ + L[6].YY + 2 * d6 * L[6].MZ + d6 * d6 * L[6].M;
  b[35] = L[5].XY;
  b[36] = L[5].XZ;
  b[37] = L[5].YY + L[6].YY + 2 * d6 * L[6].MZ + d6 * d6 * L[6].M;
  b[38] = L[5].YZ;
  b[39] = L[5].MX;
  b[40] = L[5].MZ + L[6].MZ + d6 * L[6].M;
  b[44] = L[6].XX - L[6].YY;
  b[45] = L[6].XY;
  b[46] = L[6].XZ;
  b[47] = L[6].YZ;
  b[48] = L[6].ZZ;
  b[49] = L[6].MX;
  b[50] = L[6].MY;
  return b;
}

// The 20 load coefficients of the arm (the factors of the payload in the base parameters).
inline std::vector<double> LoadCoefs(const DhArm& arm) {
  const double a1 = arm.a(1), a2 = arm.a(2), a3 = arm.a(3), d4 = arm.d(4), d5 = arm.d(5),
               d6 = arm.d(6);
  if (arm.form == ArmForm::kSerial)
    return {a1 * a1 - a2 * a2 - a3 * a3, a2 * a2, -a2 * a2, a2, a3 * a3 + d4 * d4,
            d4 * d4 - a3 * a3, a3, d4, d6 * d6, d6 * d6, d6, 2 * d6, 2 * d6,
            1, 1, 1, 1, 1, 1, 1};
  return {d4 * d4 - a2 * a2 - a3 * a3, a2 * a2, -a2 * d4, -a2 * a2, a2, a3 * a3, -a3 * d4,
          -a3 * a3, a3, d5 * d5, d5 * d5, d5, d6 * d6, d6 * d6, d6, 2 * d6, 2 * d6, 1, 1, 1};
}

// Random arm: lengths of industrial size, link parameters with positive masses.
inline DhArm RandomArm(ArmForm form, std::mt19937& rng) {
  std::uniform_real_distribution<double> len(0.02, 0.6), val(-0.5, 0.5), mass(0.5, 20.0);
  DhArm arm;
  arm.form = form;
  for (double& v : arm.dh) v = len(rng);
  for (LinkParams& l : arm.links)
    l = {val(rng), val(rng), val(rng), val(rng), val(rng), val(rng),
         val(rng), val(rng), val(rng), mass(rng)};
  return arm;
}

// A linear solver of the given robot type in either build (the six-axis build takes the type
// at construction as well).
inline Model::LinearInverseDynamicSolver MakeLinearSolver(unsigned n, const std::vector<double>& beta,
                                                          const std::vector<double>& dh,
                                                          const std::vector<double>& coefs,
                                                          double max_load, const KDL::Vector& g,
                                                          int type) {
#ifdef VARNOS_SIX_AXIS
  Model::LinearInverseDynamicSolver s(n, beta, dh, coefs, max_load, g, type);
#else
  Model::LinearInverseDynamicSolver s(n, beta, dh, coefs, max_load, g);
#endif
  s.SetRobotType(type);
  return s;
}

// A robot model with dynamics data in either build.
inline std::unique_ptr<Model::RobotModelNew> MakeDynModel(
    const Model::RobDimensions& d, const KDL::Vector& g, const std::vector<double>& dh,
    const std::vector<double>& beta, const std::vector<double>& coefs, double max_load,
    const KDL::Chain& chain, const std::vector<Model::JointModel>& joints, int type, bool dynamics) {
  return MakeUnitModel(d, g, dh, beta, coefs, max_load, chain, joints, type, dynamics);
}

}  // namespace test
}  // namespace varnos
