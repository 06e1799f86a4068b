// Base regressors evaluated by a Newton-Euler recursion that is linear in the link
// parameters. For every base parameter one link parameter occurs in it alone and with
// factor 1 (its "representative"); the base column is then the full model's column of that
// link parameter, because the full regressor equals the base regressor times the grouping
// matrix. The groupings themselves are proved against an independent Newton-Euler solver in
// the tests.
#include "model/base_regressor.h"

#include <cmath>
#include <cstring>

namespace Model {
namespace {

struct V3 {
  double x, y, z;
};
inline V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(double s, const V3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Link parameters in the order of the full model: inertia about the link frame origin,
// first moments, mass.
enum Param { kXX, kXY, kXZ, kYY, kYZ, kZZ, kMX, kMY, kMZ, kM };

struct Rep {
  int column;
  int link;  // 0-based
  Param param;
};

// Geometry of one form: alpha and theta offsets as exact cosines/sines, the DH lengths read.
struct Form {
  double ca[6], sa[6];
  double ct0[6], st0[6];
  bool a_read[6], d_read[6];
  Rep reps[36];
};

// alpha -90, 0, -90, 90, -90, 0; theta0 0, -90, 0, 0, 0, 0; reads a1 a2 a3 d4 d6.
constexpr Form kSerial = {
    {0, 1, 0, 0, 0, 1},
    {-1, 0, -1, 1, -1, 0},
    {1, 0, 1, 1, 1, 1},
    {0, -1, 0, 0, 0, 0},
    {true, true, true, false, false, false},
    {false, false, false, true, false, true},
    {{0, 0, kYY},   {4, 1, kXX},   {5, 1, kXY},   {6, 1, kXZ},   {7, 1, kYZ},   {8, 1, kZZ},
     {9, 1, kMX},   {10, 1, kMY},  {14, 2, kXX},  {15, 2, kXY},  {16, 2, kXZ},  {17, 2, kYY},
     {18, 2, kYZ},  {19, 2, kMX},  {20, 2, kMZ},  {24, 3, kXX},  {25, 3, kXY},  {26, 3, kXZ},
     {27, 3, kYY},  {28, 3, kYZ},  {29, 3, kMX},  {30, 3, kMZ},  {34, 4, kXX},  {35, 4, kXY},
     {36, 4, kXZ},  {37, 4, kYY},  {38, 4, kYZ},  {39, 4, kMX},  {40, 4, kMZ},  {44, 5, kXX},
     {45, 5, kXY},  {46, 5, kXZ},  {47, 5, kYZ},  {48, 5, kZZ},  {49, 5, kMX},  {50, 5, kMY}}};

// alpha -90, 0, 0, -90, 90, 0; theta0 0, -90, 0, -90, 0, 0; reads a2 a3 d4 d5 d6.
constexpr Form kUr = {
    {0, 1, 1, 0, 0, 1},
    {-1, 0, 0, -1, 1, 0},
    {1, 0, 1, 0, 1, 1},
    {0, -1, 0, -1, 0, 0},
    {false, true, true, false, false, false},
    {false, false, false, true, true, true},
    {{0, 0, kYY},   {4, 1, kXX},   {5, 1, kXY},   {6, 1, kXZ},   {7, 1, kYZ},   {8, 1, kZZ},
     {9, 1, kMX},   {10, 1, kMY},  {14, 2, kXX},  {15, 2, kXY},  {16, 2, kXZ},  {17, 2, kYZ},
     {18, 2, kZZ},  {19, 2, kMX},  {20, 2, kMY},  {24, 3, kXX},  {25, 3, kXY},  {26, 3, kXZ},
     {27, 3, kYY},  {28, 3, kYZ},  {29, 3, kMX},  {30, 3, kMZ},  {34, 4, kXX},  {35, 4, kXY},
     {36, 4, kXZ},  {37, 4, kYY},  {38, 4, kYZ},  {39, 4, kMX},  {40, 4, kMZ},  {44, 5, kXX},
     {45, 5, kXY},  {46, 5, kXZ},  {47, 5, kYZ},  {48, 5, kZZ},  {49, 5, kMX},  {50, 5, kMY}}};

// Wrench (force f, moment n about the link frame origin, both in link axes) produced by a
// unit value of one link parameter, for link angular velocity w, angular acceleration wd
// and origin acceleration a (gravity included), all in link axes.
inline void UnitWrench(Param p, const V3& w, const V3& wd, const V3& a, V3& f, V3& n) {
  switch (p) {
    case kM:
      f = a;
      n = {0, 0, 0};
      return;
    case kMX:
    case kMY:
    case kMZ: {
      const V3 c = p == kMX ? V3{1, 0, 0} : (p == kMY ? V3{0, 1, 0} : V3{0, 0, 1});
      f = Cross(wd, c) + Cross(w, Cross(w, c));
      n = Cross(c, a);
      return;
    }
    default:
      break;
  }
  // Inertia entry: n = I wd + w x (I w) with I the symmetric unit matrix of the entry.
  V3 iwd, iw;
  switch (p) {
    case kXX: iwd = {wd.x, 0, 0}; iw = {w.x, 0, 0}; break;
    case kYY: iwd = {0, wd.y, 0}; iw = {0, w.y, 0}; break;
    case kZZ: iwd = {0, 0, wd.z}; iw = {0, 0, w.z}; break;
    case kXY: iwd = {wd.y, wd.x, 0}; iw = {w.y, w.x, 0}; break;
    case kXZ: iwd = {wd.z, 0, wd.x}; iw = {w.z, 0, w.x}; break;
    default:  iwd = {0, wd.z, wd.y}; iw = {0, w.z, w.y}; break;  // kYZ
  }
  f = {0, 0, 0};
  n = iwd + Cross(w, iw);
}

void Evaluate(const Form& form, double gravity_z_acc, double* out, const double* q,
              const double* qd, const double* qdd, const double* dh) {
  std::memset(out, 0, sizeof(double) * kRegressorSize);

  // Motion of the previous frame, in its own axes: angular velocity, angular acceleration,
  // linear acceleration of its origin (the base accelerates against gravity).
  V3 w{0, 0, 0}, wd{0, 0, 0}, acc{0, 0, gravity_z_acc};
  // u[k][j]: axis of joint k (z of frame k-1) and uxr[k][j]: u x (origin j - origin k-1),
  // both in the axes of frame j (k <= j). Joint k's torque from a wrench (f, n) of link j
  // about origin j is u.n + uxr.f.
  V3 u[6][6], r[6][6], uxr[6][6];
  V3 lw[6], lwd[6], la[6];
  for (int j = 0; j < 6; ++j) {
    const double a = form.a_read[j] ? dh[j] : 0.0;
    const double d = form.d_read[j] ? dh[6 + j] : 0.0;
    const double qj = j == 0 ? 0.0 : q[j];  // joint 1 turns about gravity: never enters
    const double cq = std::cos(qj), sq = std::sin(qj);
    const double c = cq * form.ct0[j] - sq * form.st0[j];
    const double s = sq * form.ct0[j] + cq * form.st0[j];
    const double ca = form.ca[j], sa = form.sa[j];
    // Columns of R = RotZ(theta) RotX(alpha): R^T v = (X.v, Y.v, Z.v).
    const V3 X{c, s, 0}, Y{-s * ca, c * ca, sa}, Z{s * sa, -c * sa, ca};
    const V3 p{a * c, a * s, d};  // origin j in frame j-1
    auto to_j = [&](const V3& v) { return V3{Dot(X, v), Dot(Y, v), Dot(Z, v)}; };

    const V3 wj = w + V3{0, 0, qd[j]};
    const V3 wdj = wd + V3{0, 0, qdd[j]} + Cross(w, V3{0, 0, qd[j]});
    const V3 aj = acc + Cross(wdj, p) + Cross(wj, Cross(wj, p));
    w = to_j(wj);
    wd = to_j(wdj);
    acc = to_j(aj);
    lw[j] = w;
    lwd[j] = wd;
    la[j] = acc;

    for (int k = 0; k < j; ++k) {
      u[k][j] = to_j(u[k][j - 1]);
      r[k][j] = to_j(r[k][j - 1] + p);
    }
    u[j][j] = V3{0, sa, ca};
    r[j][j] = V3{a, d * sa, d * ca};
    for (int k = 0; k <= j; ++k) uxr[k][j] = Cross(u[k][j], r[k][j]);
  }

  for (const Rep& rep : form.reps) {
    const int j = rep.link;
    V3 f, n;
    UnitWrench(rep.param, lw[j], lwd[j], la[j], f, n);
    for (int k = 0; k <= j; ++k)
      out[k * kDynParamCount + rep.column] = Dot(u[k][j], n) + Dot(uxr[k][j], f);
  }

  for (int k = 0; k < 6; ++k) {
    double* row = out + k * kDynParamCount + 10 * k;
    row[1] = qd[k];
    row[2] = FrictionSign(qd[k]);
    row[3] = 1.0;
  }
}

}  // namespace

void base_regressor(double* out, const double* q, const double* qd, const double* qdd,
                    const double* dh) {
  Evaluate(kSerial, kRegressorGravity, out, q, qd, qdd, dh);
}

void base_regressor_suspended(double* out, const double* q, const double* qd, const double* qdd,
                              const double* dh) {
  Evaluate(kSerial, -kRegressorGravity, out, q, qd, qdd, dh);
}

void base_regressor_ur(double* out, const double* q, const double* qd, const double* qdd,
                       const double* dh) {
  Evaluate(kUr, kRegressorGravity, out, q, qd, qdd, dh);
}

void base_regressor_ur_suspended(double* out, const double* q, const double* qd,
                                 const double* qdd, const double* dh) {
  Evaluate(kUr, -kRegressorGravity, out, q, qd, qdd, dh);
}

#ifdef VARNOS_SIX_AXIS
void base_regressor_hn(double* out, const double* q, const double* qd, const double* qdd,
                       const double* k) {
  std::memset(out, 0, sizeof(double) * kHnJoints * kHnParamCount);
  double* r0 = out;
  double* r1 = out + kHnParamCount;
  double* r2 = out + 2 * kHnParamCount;
  double* r3 = out + 3 * kHnParamCount;
  const double a = k[1], b = k[2];
  const double c2 = std::cos(q[2]), s2 = std::sin(q[2]), c3 = std::cos(q[3]), s3 = std::sin(q[3]);
  const double c23 = c2 * c3 - s2 * s3, s23 = s2 * c3 + c2 * s3;
  // Absolute angular velocities and accelerations of links 2..4 about the vertical.
  const double w1 = qd[1], al1 = qdd[1];
  const double w2 = w1 + qd[2], al2 = al1 + qdd[2];
  const double w3 = w2 + qd[3], al3 = al2 + qdd[3];
  // Horizontal acceleration of joint 3 in link 3's frame, of joint 4 in link 4's frame.
  const double a3x = -c2 * a * w1 * w1 + s2 * a * al1;
  const double a3y = s2 * a * w1 * w1 + c2 * a * al1;
  const double bx = a3x - b * w2 * w2, by = a3y + b * al2;
  const double a4x = c3 * bx + s3 * by, a4y = -s3 * bx + c3 * by;
  // Joint 2 -> joint 3 in link 3's frame; joint 3 -> 4 and joint 2 -> 4 in link 4's frame.
  const double r23x = a * c2, r23y = -a * s2;
  const double r34x = b * c3, r34y = -b * s3;
  const double r24x = a * c23 + b * c3, r24y = -a * s23 - b * s3;

  // Lift: all moved mass against gravity.
  r0[0] = qdd[0] + kRegressorGravity;
  // Link 2.
  r1[4] = al1;
  // Link 3: ZZ, MX (force (-w^2, al), moment a.y), MY (force (-al, -w^2), moment -a.x).
  r2[8] = al2;
  r1[8] = al2;
  r2[9] = a3y;
  r1[9] = a3y + r23x * al2 + r23y * w2 * w2;
  r2[10] = -a3x;
  r1[10] = -a3x - r23x * w2 * w2 + r23y * al2;
  // Link 4.
  r3[14] = al3;
  r2[14] = al3;
  r1[14] = al3;
  r3[15] = a4y;
  r2[15] = a4y + r34x * al3 + r34y * w3 * w3;
  r1[15] = a4y + r24x * al3 + r24y * w3 * w3;
  r3[16] = -a4x;
  r2[16] = -a4x - r34x * w3 * w3 + r34y * al3;
  r1[16] = -a4x - r24x * w3 * w3 + r24y * al3;

  double* rows[kHnJoints] = {r0, r1, r2, r3};
  for (int j = 0; j < kHnJoints; ++j) {
    const int f = j == 0 ? 1 : 6 * j - 1;
    rows[j][f] = qd[j];
    rows[j][f + 1] = FrictionSign(qd[j]);
    rows[j][f + 2] = 1.0;
  }
}
#endif

}  // namespace Model
