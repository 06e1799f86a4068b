/*
 * Interpolates between two sampled path points and holds the sizing, clearing, printing and
 * numbering of such points. The Lerp functions of MgPathPoint share one pattern: check that s lies
 * between the samples, treat samples at almost the same s as one, and otherwise mix fields
 * linearly with weights from MakeWeights. They differ in the fields they write, in whether a
 * failure is printed and in the sample they take when the two coincide. Callers pass the samples
 * in ascending s and must look at the returned bool before they use the output.
 */
#include "planning/path_point.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <kdl/frames_io.hpp>

#include "planning/otgc_message.h"

namespace Planning {

namespace {

// Enough digits to tell apart values of s that differ only by a tiny amount, as they do when a
// range check fails narrowly.
constexpr int kMsgPrecision = 16;

// Shares of the first and the second sample; MakeWeights makes them add up to 1.
struct Weights {
  double w1;
  double w2;
};

// Between equal values the value itself (w1 a + w2 a may differ from a in its last bit), so
// that a stretch of equal bounds reads the same everywhere.
double Mix(const Weights& w, double a, double b) { return a == b ? a : w.w1 * a + w.w2 * b; }

// out takes b's size; an element that a lacks (inconsistent samples) takes b's value.
void MixArray(const Weights& w, const Eigen::VectorXd& a, const Eigen::VectorXd& b,
              Eigen::VectorXd& out) {
  // Resizes only on a change of size, so a point that is filled again and again keeps its memory.
  if (out.size() != b.size()) out.resize(b.size());
  const Eigen::Index common = std::min(a.size(), b.size());
  for (Eigen::Index i = 0; i < b.size(); ++i) out[i] = i < common ? Mix(w, a[i], b[i]) : b[i];
}

void MixJnt(const Weights& w, const KDL::JntArray& a, const KDL::JntArray& b,
            KDL::JntArray& out) {
  MixArray(w, a.data, b.data, out.data);
}

void MixTwist(const Weights& w, const KDL::Twist& a, const KDL::Twist& b, KDL::Twist& out) {
  // Covers the three linear and then the three angular components.
  for (int i = 0; i < 6; ++i) out[i] = Mix(w, a[i], b[i]);
}

void MixConstraints(const Weights& w, const PathConstraints& a, const PathConstraints& b,
                    PathConstraints& out) {
  // Fields are mixed one by one. A field added to PathConstraints needs its own line here,
  // otherwise out keeps whatever value it had.
  out.s = Mix(w, a.s, b.s);
  out.sdmax = Mix(w, a.sdmax, b.sdmax);
  out.sdmin = Mix(w, a.sdmin, b.sdmin);
  out.sddmax = Mix(w, a.sddmax, b.sddmax);
  out.sddmin = Mix(w, a.sddmin, b.sddmin);
  out.sdddmax = Mix(w, a.sdddmax, b.sdddmax);
  out.sdddmin = Mix(w, a.sdddmin, b.sdddmin);
  out.sddddmax = Mix(w, a.sddddmax, b.sddddmax);
  out.sddddmin = Mix(w, a.sddddmin, b.sddddmin);
  out.sdmax_by_qd = Mix(w, a.sdmax_by_qd, b.sdmax_by_qd);
  out.sdmax_by_qdd = Mix(w, a.sdmax_by_qdd, b.sdmax_by_qdd);
  out.sdmax_by_torque = Mix(w, a.sdmax_by_torque, b.sdmax_by_torque);
  out.sdmax_by_tcp = Mix(w, a.sdmax_by_tcp, b.sdmax_by_tcp);
  out.sdmax_by_jerk = Mix(w, a.sdmax_by_jerk, b.sdmax_by_jerk);
  out.sdd_min_at_rest = Mix(w, a.sdd_min_at_rest, b.sdd_min_at_rest);
  out.sdd_min_at_sdmax = Mix(w, a.sdd_min_at_sdmax, b.sdd_min_at_sdmax);
  out.sdd_min_by_jerk = Mix(w, a.sdd_min_by_jerk, b.sdd_min_by_jerk);
  out.jerk_max = Mix(w, a.jerk_max, b.jerk_max);
  out.jerk_min = Mix(w, a.jerk_min, b.jerk_min);
}

// Interpolates the path mappings (derivatives by s and dynamic terms) of one unit.
void MixMappings(const Weights& w, const MuPathPoint& a, const MuPathPoint& b, MuPathPoint& out) {
  // Joint angles and the vectors a_vect to h_vect are not part of the mappings; Lerp mixes those
  // itself.
  MixTwist(w, a.vt, b.vt, out.vt);
  MixTwist(w, a.vn, b.vn, out.vn);
  MixJnt(w, a.qds, b.qds, out.qds);
  MixJnt(w, a.qdds, b.qdds, out.qdds);
  MixJnt(w, a.qddds, b.qddds, out.qddds);
  MixJnt(w, a.ms, b.ms, out.ms);
  MixJnt(w, a.cs, b.cs, out.cs);
  MixJnt(w, a.gs, b.gs, out.gs);
  MixJnt(w, a.fvs, b.fvs, out.fvs);
  MixJnt(w, a.fcs, b.fcs, out.fcs);
  MixJnt(w, a.fos, b.fos, out.fos);
}

// Expects p1.s <= p2.s. The tolerance at both ends accepts an s that rounding has moved just
// outside, in which case one weight comes out slightly below 0 and the other slightly above 1.
bool InRange(const MgPathPoint& p1, const MgPathPoint& p2, double s) {
  return !(s < p1.s - MgPathPoint::kLerpEps || s > p2.s + MgPathPoint::kLerpEps);
}

void PrintRangeFailure(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                       const char* suffix) {
  // An available step log takes the line in place of standard output.
  if (otgc::LineLog* lines = otgc::StepLines()) {
    lines->Line(otgc::LineSink::kStdout) << std::setprecision(kMsgPrecision) << "p1.s" << p1.s
                                         << ", p2.s = " << p2.s << ", s = " << s << suffix;
    return;
  }
  // The text is composed in its own stream, which leaves the precision setting of std::cout
  // untouched and hands the line over in one piece.
  std::ostringstream msg;
  msg << std::setprecision(kMsgPrecision) << "p1.s" << p1.s << ", p2.s = " << p2.s
      << ", s = " << s << suffix << "\n";
  std::cout << msg.str() << std::flush;
}

// Samples this close would make MakeWeights divide by almost nothing, so the callers test this
// before they ask for weights.
bool Degenerate(const MgPathPoint& p1, const MgPathPoint& p2) {
  return std::fabs(p1.s - p2.s) < MgPathPoint::kLerpEps;
}

// Must not be called for degenerate samples. With p1.s = 2, p2.s = 6 and s = 3, w1 is 3/4 and w2
// is 1/4, so the nearer sample counts more.
Weights MakeWeights(const MgPathPoint& p1, const MgPathPoint& p2, double s) {
  const double w1 = (p2.s - s) / (p2.s - p1.s);
  return Weights{w1, 1.0 - w1};
}

// A missing unit counts as 0 joints, which lets Lerp compare sizes without checking the index
// first.
std::size_t UnitJoints(const MgPathPoint& p, std::size_t i) {
  return i < p.mu_points.size() ? p.mu_points[i].jnt_angle.rows() : 0;
}

}  // namespace

// Returns a string literal that the caller must not free, or null for PP_OK and for codes without
// an alarm, so the result needs a null test before it is used as text.
const char* PathPointErrorAlarm(int error) {
  switch (error) {
    case PP_IS_OVER_RANGE: return "50027";
    case PP_IS_SINGULAR: return "50436";
    case PP_IS_CONFDATA_ERROR: return "50080";
    case PP_JNT_TRQ_OVERLOAD: return "50055";
    case PP_OVER_LIMIT: return "50054";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- MuPathPoint

MuPathPoint::MuPathPoint(unsigned int n)
    : num_of_joints(n),
      vt(KDL::Twist::Zero()),
      vn(KDL::Twist::Zero()),
      qds(n),
      qdds(n),
      qddds(n),
      ms(n),
      cs(n),
      gs(n),
      fvs(n),
      fcs(n),
      fos(n),
      num_of_constraints(n),
      a_vect(Eigen::VectorXd::Zero(n)),
      b_vect(Eigen::VectorXd::Zero(n)),
      c_vect(Eigen::VectorXd::Zero(n)),
      d_vect(Eigen::VectorXd::Zero(n)),
      e_vect(Eigen::VectorXd::Zero(n)),
      f_vect(Eigen::VectorXd::Zero(n)),
      g_vect(Eigen::VectorXd::Zero(n)),
      h_vect(Eigen::VectorXd::Zero(n)),
      jnt_angle(n),
      frame(KDL::Frame::Identity()) {
  // Gives a new unit a path derivative of norm 1 instead of 0, until SetZero or a computed value
  // replaces it.
  if (n >= 1) qds(0) = 1.0;
}

void MuPathPoint::Resize(unsigned int n) {
  for (KDL::JntArray* a : {&qds, &qdds, &qddds, &ms, &cs, &gs, &fvs, &fcs, &fos, &jnt_angle}) {
    // Arrays that already have the right size are left alone, values included.
    if (a->rows() != n) a->resize(n);
  }
  for (Eigen::VectorXd* v : {&a_vect, &b_vect, &c_vect, &d_vect, &e_vect, &f_vect, &g_vect,
                             &h_vect}) {
    // Eigen's resize doesn't initialise the elements, so a vector that changed size must be
    // written before it is read.
    if (v->size() != static_cast<Eigen::Index>(n)) v->resize(n);
  }
  num_of_joints = n;
  num_of_constraints = n;
}

void MuPathPoint::SetZero() {
  // The flags go back to true, not to false: a cleared unit counts as Cartesian and dynamic again.
  is_dynamic = true;
  is_cartesian = true;
  manipulability = 0.0;
  moving_wobj_index = 0;
  for (KDL::JntArray* a : {&qds, &qdds, &qddds, &ms, &cs, &gs, &jnt_angle}) a->data.setZero();
  for (Eigen::VectorXd* v : {&a_vect, &b_vect, &c_vect, &d_vect, &e_vect, &f_vect, &g_vect,
                             &h_vect}) {
    v->setZero();
  }
}

// ---------------------------------------------------------------- MgPathPoint

namespace {

// out = from, except that an interpolated point keeps its own stream number and stamps.
void CopyKeepingStamps(const MgPathPoint& from, MgPathPoint& out) {
#ifdef VARNOS_SIX_AXIS
  // The assignment below overwrites the whole point, so the three fields that belong to out are
  // saved first and put back afterwards.
  const int tag = out.tag;
  const std::int64_t written = out.write_time, read = out.read_time;
  out = from;
  out.tag = tag;
  out.write_time = written;
  out.read_time = read;
#else
  out = from;
#endif
}

}  // namespace

MgPathPoint::MgPathPoint(std::vector<unsigned int> joint_counts) {
  // One unit per entry, in the given order. An empty list gives a point without units, which Lerp
  // then fills with the units of its samples.
  mu_points.reserve(joint_counts.size());
  for (unsigned int n : joint_counts) mu_points.emplace_back(n);
}

void MgPathPoint::SetZero() {
  s = 0.0;
  is_endpoint = false;
  is_breakpoint = false;
  error = PP_OK;
  sd_traj = 0.0;
  sdd_traj = 0.0;
  sd_original_traj = 0.0;
  desired_t = 0.0;
  // The units stay in place with their joint counts, so the point can be filled again at the same
  // sizes.
  for (MuPathPoint& mu : mu_points) mu.SetZero();
}

// Treats the joints of the units together as one vector: two one-joint units with qds 3 and 4 give
// 5.
double MgPathPoint::GetQdsNorm() const {
  double sum = 0.0;
  for (const MuPathPoint& mu : mu_points) sum += mu.qds.data.squaredNorm();
  return std::sqrt(sum);
}

// Interpolates the whole point. The range and size checks come before the first write, so out is
// unchanged when the result is false. The units that out already has decide how many are filled;
// further units in the samples are ignored.
bool MgPathPoint::Lerp(const MgPathPoint& p1, const MgPathPoint& p2, double s, MgPathPoint& out) {
  if (!InRange(p1, p2, s)) {
    PrintRangeFailure(p1, p2, s, "");
    return false;
  }
  // A point without units (default-constructed) takes the units of the samples.
  const bool adopt_units = out.mu_points.empty();
  const std::size_t units = adopt_units ? p2.mu_points.size() : out.mu_points.size();
  for (std::size_t i = 0; i < units; ++i) {
    const std::size_t n = adopt_units ? UnitJoints(p2, i) : out.mu_points[i].jnt_angle.rows();
    const std::size_t n1 = UnitJoints(p1, i);
    const std::size_t n2 = UnitJoints(p2, i);
    // Comparing joint counts alone can't tell a missing unit from one with 0 joints, hence the
    // additional index tests.
    if (n1 != n || n2 != n || i >= p1.mu_points.size() || i >= p2.mu_points.size()) {
      if (otgc::LineLog* lines = otgc::StepLines()) {
        lines->Line(otgc::LineSink::kStdout)
            << std::setprecision(kMsgPrecision) << "check 1 s = " << s << ", p1.s = " << p1.s
            << ", p2.s = " << p2.s << ", p1.size: " << n1 << ", p2.size: " << n2
            << "p.size: " << n;
        return false;
      }
      std::ostringstream msg;
      msg << std::setprecision(kMsgPrecision) << "check 1 s = " << s << ", p1.s = " << p1.s
          << ", p2.s = " << p2.s << ", p1.size: " << n1 << ", p2.size: " << n2
          << "p.size: " << n << "\n";
      std::cout << msg.str() << std::flush;
      return false;
    }
  }
  if (Degenerate(p1, p2)) {
    // Takes p2 as a whole, including its s, its error and its endpoint and breakpoint flags, which
    // an interpolated point would not inherit.
    CopyKeepingStamps(p2, out);
    return true;
  }
  // The copy supplies the array sizes and also the fields the loop doesn't mix, such as frame and
  // moving_wobj_index. A point that came with its own units keeps its own values in those fields.
  if (adopt_units) out.mu_points = p2.mu_points;

  Weights w = MakeWeights(p1, p2, s);
  // For an s slightly past p2.s, w1 is just below 0 and w2 just above 1. Clamping to 0 and 1
  // returns the end sample's values instead of extrapolating, and the sum stays 1.
  w.w1 = std::clamp(w.w1, 0.0, 1.0);
  w.w2 = std::clamp(w.w2, 0.0, 1.0);

  // The requested s is stored unclamped, so it may lie outside the samples by up to the tolerance.
  out.s = s;
  for (std::size_t i = 0; i < out.mu_points.size(); ++i) {
    const MuPathPoint& a = p1.mu_points[i];
    const MuPathPoint& b = p2.mu_points[i];
    MuPathPoint& o = out.mu_points[i];
    MixMappings(w, a, b, o);
    MixJnt(w, a.jnt_angle, b.jnt_angle, o.jnt_angle);
    MixArray(w, a.a_vect, b.a_vect, o.a_vect);
    MixArray(w, a.b_vect, b.b_vect, o.b_vect);
    MixArray(w, a.c_vect, b.c_vect, o.c_vect);
    MixArray(w, a.d_vect, b.d_vect, o.d_vect);
    MixArray(w, a.e_vect, b.e_vect, o.e_vect);
    MixArray(w, a.f_vect, b.f_vect, o.f_vect);
    MixArray(w, a.g_vect, b.g_vect, o.g_vect);
    MixArray(w, a.h_vect, b.h_vect, o.h_vect);
    o.manipulability = Mix(w, a.manipulability, b.manipulability);
    // Flags can't be mixed; the first sample decides for the interval.
    o.is_cartesian = a.is_cartesian;
    o.is_dynamic = a.is_dynamic;
  }

  MixConstraints(w, p1.path_constraints, p2.path_constraints, out.path_constraints);
  out.sd_traj = Mix(w, p1.sd_traj, p2.sd_traj);
  out.sdd_traj = Mix(w, p1.sdd_traj, p2.sdd_traj);
  out.sd_original_traj = Mix(w, p1.sd_original_traj, p2.sd_original_traj);
  out.desired_t = Mix(w, p1.desired_t, p2.desired_t);
  // An error in either sample marks the interpolated point, and the first sample's code wins when
  // both have one.
  out.error = p1.error != PP_OK ? p1.error : p2.error;
  // These marks belong to the samples themselves, not to a point between them.
  out.is_breakpoint = false;
  out.is_endpoint = false;
  out.traj_ptr = p1.traj_ptr;
#ifndef VARNOS_SIX_AXIS
  // The external axis values are taken from the first sample rather than mixed.
  out.ext_axis_length = p1.ext_axis_length;
  out.ext_axis_start_s = p1.ext_axis_start_s;
  out.ext_axis_end_s = p1.ext_axis_end_s;
  out.ext_axis_inertia = p1.ext_axis_inertia;
  out.ext_axis_peak_torque = p1.ext_axis_peak_torque;
  out.ext_axis_peak_turn_speed = p1.ext_axis_peak_turn_speed;
  out.ext_axis_peak_slope = p1.ext_axis_peak_slope;
  out.ext_axis_jerk_max = p1.ext_axis_jerk_max;
  // Holds only if both ends of the interval say so, unlike the values above.
  out.ext_axis_only = p1.ext_axis_only && p2.ext_axis_only;
#endif
  return true;
}

// Writes s and the path mappings only; joint angles, constraints and trajectory values in out keep
// what they had. A failure is not printed, and the weights are not clamped, so within the
// tolerance at the ends the values are extrapolated by that small amount.
bool MgPathPoint::LerpMappings(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                               MgPathPoint& out) {
  if (!InRange(p1, p2, s)) return false;
  if (Degenerate(p1, p2)) {
    // Here the first sample is taken, where Lerp takes the second, and the whole point is copied,
    // not just the mappings.
    CopyKeepingStamps(p1, out);
    return true;
  }
  // Samples with fewer units than out cannot fill it.
  if (p1.mu_points.size() < out.mu_points.size() || p2.mu_points.size() < out.mu_points.size()) {
    return false;
  }
  const Weights w = MakeWeights(p1, p2, s);
  out.s = s;
  for (std::size_t i = 0; i < out.mu_points.size(); ++i) {
    MixMappings(w, p1.mu_points[i], p2.mu_points[i], out.mu_points[i]);
  }
  return true;
}

// Interpolates the path constraints and the trajectory speeds and acceleration without touching
// the units, so samples and out may differ in their units.
bool MgPathPoint::LerpConstraints(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                                  MgPathPoint& out) {
  if (!InRange(p1, p2, s)) {
    PrintRangeFailure(p1, p2, s, "");
    return false;
  }
  // Set before the degenerate case, so out.s is the requested s even when the remaining values
  // come straight from p2.
  out.s = s;
  if (Degenerate(p1, p2)) {
    out.path_constraints = p2.path_constraints;
    out.sd_traj = p2.sd_traj;
    out.sdd_traj = p2.sdd_traj;
    out.sd_original_traj = p2.sd_original_traj;
    return true;
  }
  const Weights w = MakeWeights(p1, p2, s);
  MixConstraints(w, p1.path_constraints, p2.path_constraints, out.path_constraints);
  out.sd_traj = Mix(w, p1.sd_traj, p2.sd_traj);
  out.sdd_traj = Mix(w, p1.sdd_traj, p2.sdd_traj);
  out.sd_original_traj = Mix(w, p1.sd_original_traj, p2.sd_original_traj);
  return true;
}

// Same rule for callers that need only the constraints and the speed and have no point to fill. In
// the degenerate case constraints.s is that of p2, not the requested s.
bool MgPathPoint::LerpConstraints(const MgPathPoint& p1, const MgPathPoint& p2, double s,
                                  PathConstraints& constraints, double& sd) {
  if (!InRange(p1, p2, s)) {
    PrintRangeFailure(p1, p2, s, "");
    return false;
  }
  if (Degenerate(p1, p2)) {
    constraints = p2.path_constraints;
    sd = p2.sd_traj;
    return true;
  }
  const Weights w = MakeWeights(p1, p2, s);
  MixConstraints(w, p1.path_constraints, p2.path_constraints, constraints);
  sd = Mix(w, p1.sd_traj, p2.sd_traj);
  return true;
}

// Prints the range message without checking anything, for a caller that has made the range test
// itself.
void MgPathPoint::ReportLerpRange(const MgPathPoint& p1, const MgPathPoint& p2, double s) {
  PrintRangeFailure(p1, p2, s, "");
}

// Reduced variant that writes s, sdmax and the two jerk bounds in constraints, plus sd. The other
// fields keep their earlier values, so a caller must not read them as results for this s.
bool MgPathPoint::LerpConstraintsForAccelCheck(const MgPathPoint& p1, const MgPathPoint& p2,
                                               double s, PathConstraints& constraints,
                                               double& sd) {
  if (!InRange(p1, p2, s)) {
    PrintRangeFailure(p1, p2, s, " @LerpConstraintsForAccelCheck");
    return false;
  }
  // Stores the requested s directly, where MixConstraints would interpolate the s fields of the
  // samples.
  constraints.s = s;
  const PathConstraints& a = p1.path_constraints;
  const PathConstraints& b = p2.path_constraints;
  if (Degenerate(p1, p2)) {
    constraints.sdmax = b.sdmax;
    constraints.jerk_max = b.jerk_max;
    constraints.jerk_min = b.jerk_min;
    sd = p2.sd_traj;
    return true;
  }
  const Weights w = MakeWeights(p1, p2, s);
  constraints.sdmax = Mix(w, a.sdmax, b.sdmax);
  constraints.jerk_max = Mix(w, a.jerk_max, b.jerk_max);
  constraints.jerk_min = Mix(w, a.jerk_min, b.jerk_min);
  sd = Mix(w, p1.sd_traj, p2.sd_traj);
  return true;
}

// Like the variant for the acceleration check, with sdd_min_at_rest in addition. An s out of range
// returns false without a message, so the caller can print one through ReportLerpRange.
bool MgPathPoint::LerpConstraintsForDockCheck(const MgPathPoint& p1, const MgPathPoint& p2,
                                              double s, PathConstraints& constraints,
                                              double& sd) {
  if (!InRange(p1, p2, s)) return false;
  constraints.s = s;
  const PathConstraints& a = p1.path_constraints;
  const PathConstraints& b = p2.path_constraints;
  if (Degenerate(p1, p2)) {
    constraints.sdmax = b.sdmax;
    constraints.jerk_max = b.jerk_max;
    constraints.jerk_min = b.jerk_min;
    constraints.sdd_min_at_rest = b.sdd_min_at_rest;
    sd = p2.sd_traj;
    return true;
  }
  const Weights w = MakeWeights(p1, p2, s);
  constraints.sdmax = Mix(w, a.sdmax, b.sdmax);
  constraints.jerk_max = Mix(w, a.jerk_max, b.jerk_max);
  constraints.jerk_min = Mix(w, a.jerk_min, b.jerk_min);
  // A field needed by the check must be set both here and in the degenerate branch above, or its
  // value would depend on how close the samples are.
  constraints.sdd_min_at_rest = Mix(w, a.sdd_min_at_rest, b.sdd_min_at_rest);
  sd = Mix(w, p1.sd_traj, p2.sd_traj);
  return true;
}

// Writes numbers with whatever precision the stream has at the moment. The output doesn't end in a
// line break, so the caller adds one. Joint arrays go out through their Eigen data, one element
// per line.
std::ostream& operator<<(std::ostream& os, const MgPathPoint& pp) {
  const PathConstraints& c = pp.path_constraints;
  os << "MgPathPoint " << std::endl;
  os << "\n1. Meta Info: ";
  os << "\npp.is_breakpoint = " << pp.is_breakpoint;
  os << "\npp.error = " << pp.error;
  os << "\npp.is_endpoint = " << pp.is_endpoint;
  os << "\n\n2. Position";
  os << "\nPath s = " << pp.s;
  os << "\nsdmax = " << c.sdmax;
  os << "\nsdmax by qd = " << c.sdmax_by_qd;
  os << "\nsdmax by qdd = " << c.sdmax_by_qdd;
  os << "\nsdmax by torque = " << c.sdmax_by_torque;
  os << "\nsdmax_by_tcp = " << c.sdmax_by_tcp;
  os << "\nsd from traj = " << pp.sd_traj;
  os << "\nsdd from traj = " << pp.sdd_traj;
  os << "\nsd_original from traj = " << pp.sd_original_traj;
  os << "\ndesired_t = " << pp.desired_t;
  for (std::size_t i = 0; i < pp.mu_points.size(); ++i) {
    const MuPathPoint& mu = pp.mu_points[i];
    os << "MuPathPoint[" << i << "]:\n";
    os << "\npp.is_cartesian = " << mu.is_cartesian;
    os << "\npp.is_dynamic = " << mu.is_dynamic;
    os << "\nnum_of_joints = " << mu.num_of_joints;
    os << "\nFrame = " << mu.frame;
    os << "\nJntAngle = " << mu.jnt_angle.data;
    os << "\n3. Mappings";
    os << "\ncart: vt = " << mu.vt;
    os << "\ncart: vn = " << mu.vn;
    os << "\njnt: qds = " << mu.qds.data;
    os << "\njnt: qdds = " << mu.qdds.data;
    os << "\ndynamics: ms = " << mu.ms.data;
    os << "\ndynamics: gs = " << mu.gs.data;
    os << "\ndynamics: cs = " << mu.cs.data;
    os << "\ndynamics: fvs = " << mu.fvs.data;
    os << "\ndynamics: fcs = " << mu.fcs.data;
    os << "\ndynamics: fos = " << mu.fos.data;
    os << "\n4. Constraints";
    os << "\na_vect = " << mu.a_vect;
    os << "\nb_vect = " << mu.b_vect;
    os << "\nc_vect = " << mu.c_vect;
    os << "\nd_vect = " << mu.d_vect;
    os << "\ne_vect = " << mu.e_vect;
    os << "\nf_vect = " << mu.f_vect;
    os << "\ng_vect = " << mu.g_vect;
    os << "\nh_vect = " << mu.h_vect;
    os << "\nnum_of_constraints = " << mu.num_of_constraints;
    os << "\nmoving_wobj_index = " << mu.moving_wobj_index;
  }
  return os;
}

// ---------------------------------------------------------------- SampledPointTagger

int SampledPointTagger::Next(std::int64_t traj_stamp) {
  // Counts points with the same stamp and restarts at 1 when the stamp changes: 7, 7, 9, 7 gives
  // 1, 2, 1, 1, so returning to an earlier stamp doesn't resume its count. m_started makes the
  // first call return 1 even if its stamp equals the initial m_last_stamp.
  m_counter = m_started && traj_stamp == m_last_stamp ? m_counter + 1 : 1;
  m_started = true;
  m_last_stamp = traj_stamp;
  return m_counter;
}

#ifdef VARNOS_SIX_AXIS
// Advances the counter with each call, so it should run once per point, in the order of the
// stream. read_time is left as it is.
void SampledPointTagger::Stamp(MgPathPoint& p, std::int64_t traj_stamp, std::int64_t now_ns) {
  p.tag = Next(traj_stamp);
  p.write_time = now_ns;
}
#endif

}  // namespace Planning
