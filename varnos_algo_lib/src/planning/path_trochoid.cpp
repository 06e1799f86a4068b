/*
 * Checks three points, a loop radius and a pitch, then turns them into a looping curve that can be
 * evaluated by arc length. SetData must succeed first: it fixes the local frame, the loop count
 * and the final pitch, then has ArclengthParameterize tabulate one loop in the spline. Evaluate
 * maps an arc length to that loop and returns the curve with its derivatives in the local frame.
 * Pos, Vel, Acc and GetPathMappings rotate this result into the frame of the start point.
 */
#include "planning/path_trochoid.h"

#include <cmath>
#include <iostream>

namespace Planning {

namespace {

constexpr double kMinPointDistance = 0.0001;        // [m]
constexpr double kCollinearCos = 0.9961946980917455;  // cos 5 deg
constexpr double kMinRadiusPitch = 0.001;           // [m]
constexpr double kLoopFitEps = 1e-6;                // [m]
constexpr double kFourPiSq = 39.47841760435743;
// Each step spans two sub-steps of kSimpsonH, so 50 * 2 * 0.01 covers the loop parameter from 0 to
// 1 exactly once.
constexpr int kSimpsonSteps = 50;
constexpr double kSimpsonH = 0.01;  // loop parameter step
// Must stay below kLoopZeroEps, so that the small negative remainder it can cause in Evaluate is
// snapped to 0.
constexpr double kLoopBoundaryEps = 1e-8;
constexpr double kLoopZeroEps = 1e-7;

void Report(const char* what) { std::cout << "In PathTrochoid::SetData : " << what << std::endl; }

}  // namespace

PathTrochoid::PathTrochoid()
    : m_start_frame(KDL::Frame::Identity()),
      m_end_frame(KDL::Frame::Identity()),
      m_local_frame(KDL::Frame::Identity()) {
  m_path_type = PATH_TROCHOID;
}

int32_t PathTrochoid::SetData(const KDL::Frame& start, const KDL::Frame& aux,
                              const KDL::Frame& end, double r, double a,
                              unsigned int mech_unit_index) {
  m_start_frame = start;
  m_end_frame = end;
  m_loop_radius = r;
  m_pitch = a;
  m_mech_unit_index = mech_unit_index;

  if ((end.p - start.p).Norm() < kMinPointDistance || (aux.p - start.p).Norm() < kMinPointDistance ||
      (end.p - aux.p).Norm() < kMinPointDistance) {
    Report("points are too close. ");
    return kPointsTooClose;
  }
  KDL::Vector X = end.p - start.p;
  KDL::Vector F = aux.p - start.p;
  X.Normalize();
  F.Normalize();
  // The absolute value also rejects an aux point lying behind the start; near either direction the
  // cross product below would give no dependable plane.
  if (std::fabs(KDL::dot(X, F)) > kCollinearCos) {
    Report("3 points on the same line");
    return kCollinear;
  }
  KDL::Vector Z = X * F;
  Z.Normalize();
  // Y points to the side of the line on which aux lies, so the first half of each loop swings
  // towards aux.
  KDL::Vector Y = Z * X;
  Y.Normalize();
  m_local_frame = KDL::Frame(KDL::Rotation(X, Y, Z), start.p);
  const double L = (end.p - start.p).Norm();

  // Written as "not at least" so that NaN radii and pitches fail here too.
  if (!(r >= kMinRadiusPitch) || !(a >= kMinRadiusPitch)) {
    Report("R or A too small or negative");
    return kRadiusOrPitchTooSmall;
  }
  // With r >= a the curve speed by the loop parameter is at least 2*pi*r - a > 0, so the divisions
  // by sigma in ArclengthParameterize never meet zero.
  if (r < a) {
    Report("r < a");
    return kRadiusBelowPitch;
  }
  // The shortest path is one full loop plus the closing half loop, which reaches 2r + 1.5a along
  // the line.
  if (2 * r + 1.5 * a > L) {
    Report("can't finish a loop");
    return kNoRoomForALoop;
  }
  // A path of n and a half loops reaches 2r + (n + 0.5)a. If that misses L, one loop is added and
  // the pitch shrunk to land on the end point: L = 0.1, r = 0.01, a = 0.01 gives n = 7 with d =
  // -0.005, hence n = 8 and a pitch of 0.08 / 8.5 = 0.00941.
  int32_t n = static_cast<int32_t>(std::floor((L - (2 * r + 0.5 * a)) / a));
  const double d = n * a + 2 * r + 0.5 * a - L;
  if (std::fabs(d) >= kLoopFitEps) {
    n = n + 1;
    m_pitch = (L - 2 * r) / (n + 0.5);
  }
  m_loop_count = n;
  // Needs the final pitch, and also sets m_half_loop_length, which the total length below uses.
  m_loop_length = ArclengthParameterize();
  m_rot_dominant = false;
  m_path_type = PATH_TROCHOID;
  m_trans_length = m_path_length = n * m_loop_length + m_half_loop_length;
  m_rot_angle = 0.0;
  return kOk;
}

double PathTrochoid::ArclengthParameterize() {
  m_spline.clear();
  const double r = m_loop_radius;
  const double a = m_pitch;
  // Length of the curve's derivative by the loop parameter, ds/dv; its reciprocal is the slope
  // dv/ds given to the spline at each knot.
  auto sigma = [r, a](double v) {
    const double phi = 2 * M_PI * v;
    const double dx = 2 * M_PI * r * std::sin(phi) + a;
    const double dy = 2 * M_PI * r * std::cos(phi);
    return std::sqrt(dx * dx + dy * dy);
  };
  m_spline.addPointAndCompute(0.0, 0.0, 1.0 / sigma(0.0));
  double v = 0.0;
  double s = 0.0;
  for (int i = 0; i < kSimpsonSteps; ++i) {
    const double v1 = v + kSimpsonH;
    const double v2 = v1 + kSimpsonH;
    s += (sigma(v) + 4 * sigma(v1) + sigma(v2)) * kSimpsonH / 3;
    // Picks the knot at v = 0.5 through a window, because the summed steps carry rounding; knots
    // are 0.02 apart, so just one falls inside.
    if (v2 > 0.499 && v2 < 0.501) m_half_loop_length = s;
    m_spline.addPointAndCompute(s, v2, 1.0 / sigma(v2));
    v = v2;
  }
  return s;
}

PathTrochoid::LoopPoint PathTrochoid::Evaluate(double s) const {
  if (!(m_loop_length > 0.0)) {
    // Not set (or SetData failed): stand at the start instead of dividing by zero.
    return LoopPoint{KDL::Vector::Zero(), KDL::Vector::Zero(), KDL::Vector::Zero(), 0.0, 0.0};
  }
  // An s a hair below a loop boundary counts as the start of the next loop: with a loop length of
  // 0.07, s = 0.14 - 5e-9 gives k = 2 and w = -5e-9, which becomes 0.
  const int k = static_cast<int>(std::floor((s + kLoopBoundaryEps) / m_loop_length));
  double w = s - k * m_loop_length;
  if (std::fabs(w) < kLoopZeroEps) w = 0.0;
  const double x = std::min(m_loop_length, w);
  LoopPoint lp;
  const double v = m_spline.pos(x);
  lp.up = m_spline.vel(x);
  lp.upp = m_spline.acc(x);
  // The shape repeats with each loop, so one spline serves all of them; only the advance a * u
  // needs the whole loops k.
  const double u = k + v;
  const double phi = 2 * M_PI * u;
  const double r = m_loop_radius;
  const double a = m_pitch;
  const double c = std::cos(phi), sn = std::sin(phi);
  // At u = n + 0.5 the cosine is -1 and the sine 0, so x = 2r + (n + 0.5)a = L and y = 0, which is
  // the end point.
  lp.p = KDL::Vector(r * (1 - c) + a * u, r * sn, 0);
  lp.dp = KDL::Vector(2 * M_PI * r * sn + a, 2 * M_PI * r * c, 0);
  lp.ddp = KDL::Vector(kFourPiSq * r * c, -kFourPiSq * r * sn, 0);
  return lp;
}

KDL::Frame PathTrochoid::Pos(double s) {
  const LoopPoint lp = Evaluate(s);
  return KDL::Frame(m_start_frame.M, m_local_frame * lp.p);
}

KDL::Twist PathTrochoid::Vel(double s, double sd) {
  const LoopPoint lp = Evaluate(s);
  return KDL::Twist(m_local_frame.M * (lp.dp * (sd * lp.up)), KDL::Vector::Zero());
}

KDL::Twist PathTrochoid::Acc(double s, double sd, double sdd) {
  const LoopPoint lp = Evaluate(s);
  // Chain rule for the second derivative by arc length: p'' = dp * u'' + ddp * u'^2. The path
  // acceleration sdd then adds its share along the tangent.
  const KDL::Vector d2 = lp.dp * lp.upp + lp.ddp * (lp.up * lp.up);
  return KDL::Twist(m_local_frame.M * (d2 * (sd * sd) + lp.dp * (sdd * lp.up)), KDL::Vector::Zero());
}

int32_t PathTrochoid::GetPathMappings(double s, KDL::Frame& frame, KDL::Twist& d1,
                                      KDL::Twist& d2) {
  const LoopPoint lp = Evaluate(s);
  frame = KDL::Frame(m_start_frame.M, m_local_frame * lp.p);
  // Derivatives by s alone: d1 equals Vel at sd = 1, and d2 equals Acc at sd = 1, sdd = 0.
  d1 = KDL::Twist(m_local_frame.M * (lp.dp * lp.up), KDL::Vector::Zero());
  d2 = KDL::Twist(m_local_frame.M * (lp.dp * lp.upp + lp.ddp * (lp.up * lp.up)),
                  KDL::Vector::Zero());
  return 0;
}

double PathTrochoid::GetPathLengthTrans(double s0, double s1) { return std::fabs(s1 - s0); }

double PathTrochoid::GetPathLengthRot(double, double) { return 0.0; }

// The caller owns the returned copy.
Path* PathTrochoid::Clone() { return new PathTrochoid(*this); }

}  // namespace Planning
