#pragma once

#include "planning/jnt_path.h"
#include "planning/slip_data.h"
#include "planning/spline.h"

namespace Planning {

// Smooth joint-space curve from the first path (at fraction f1 of its length) into the
// second path (at fraction f2), inside the motion's zone. The blend neither owns nor
// copies the two paths: they must outlive it. Evaluation writes member scratch arrays, so
// one blend is evaluated by one thread at a time.
class JntPathBlendingNew : public JntPath {
 public:
  // Both paths are expected to be joint lines. A pair that cannot be blended (another
  // kind of path, a joint-count mismatch or a path of zero joint-space length) gives a
  // blend of length 0 standing at the first path's end, with IsValid() false; the
  // caller then moves through the corner with a fine point instead.
  JntPathBlendingNew(JntPath* path1, JntPath* path2, const SlipData& zone);

  int Pos(double s, KDL::JntArray& q) override;
  int Vel(double s, double sd, KDL::JntArray& qd) override;
  int Acc(double s, double sd, double sdd, KDL::JntArray& qdd) override;
  int GetPathMappings(double s, KDL::JntArray& q, KDL::JntArray& dq, KDL::JntArray& ddq) override;
  void GetEndPos(KDL::JntArray& q) override { Pos(m_path_length, q); }

  // Blend curve by its parameter x in [0, 1].
  void PosParam(double x, KDL::JntArray& q);
  void VelParam(double x, double xd, KDL::JntArray& qd);
  // Rebuilds the arc-length spline; returns the blend's joint-space length.
  double Arclength();
  // Joint-space length between x0 and x1 by composite Simpson over n intervals (0 for n < 1).
  double integrate_length(double x0, double x1, int n);

  bool IsValid() const { return m_valid; }

  JntPath* m_path1 = nullptr;
  JntPath* m_path2 = nullptr;
  SlipData m_slip_data;
  double m_max_end_fraction = 0.4;
  double m_start_fraction = 1.0;  // f1
  double m_end_fraction = 0.0;    // f2
  CubicSpline m_spline;           // blend length -> x

 private:
  double S1(double x) const;
  double DS1(double x) const;
  double DDS1(double x) const;
  double S2(double x) const;
  double DS2(double x) const;
  double DDS2(double x) const;
  // |dq/dx|; at x = 0 from the first path alone.
  double Sigma(double x);

  bool m_valid = false;
  double m_l1 = 0.0;  // L1
  double m_l2 = 0.0;  // L2
  double m_d = 0.0;   // D = L1 (1 - f1)
  double m_f = 0.0;   // F = f2 L2
  KDL::JntArray m_q0, m_q1, m_q2, m_dq1, m_dq2, m_ddq1, m_ddq2, m_dqdx, m_ddqdx, m_tmp;
  KDL::JntArray m_out_q, m_out_dq, m_out_ddq;  // outputs Vel and Acc do not return
};

}  // namespace Planning
