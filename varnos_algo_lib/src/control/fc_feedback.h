#pragma once

// Cartesian feedback laws of force control, component by component (force x, y, z, then
// torque x, y, z): compliance (wrench to position offset), admittance (wrench to velocity)
// and force tracking (PI on the smoothed reference wrench plus damping). No locks, no
// allocation after construction.

#include <vector>

#include <kdl/frames.hpp>

namespace Control {

class FcFeedBack {
 public:
  static constexpr int kDof = 6;

  FcFeedBack();

  // The three setters without a size check read six values of each vector; shorter vectors
  // are refused here (false, nothing changed) instead of being read past their end.
  bool SetCompliance(const std::vector<double>& gain, const std::vector<double>& selector);
  bool SetAdmittance(const std::vector<double>& gain, const std::vector<double>& selector);
  bool SetForceTrack(const std::vector<double>& kp, const std::vector<double>& ki,
                     const std::vector<double>& kd, const std::vector<double>& selector);
  // Exactly six values, else false and nothing changed.
  bool SetAdmittanceFtMin(const std::vector<double>& ft_min);

  void Compliant(const KDL::Wrench& contact, KDL::Twist& pos_feedback) const;
  void Admittance(const KDL::Wrench& contact, KDL::Twist& vel_feedback) const;
  void ForceTrack(const KDL::Wrench& reference, const KDL::Wrench& contact,
                  const KDL::Twist& tool_twist, KDL::Twist& vel_feedback, KDL::Twist& pos_feedback);
  void RampFtdForceTrack(const KDL::Wrench& reference);

  // Smoothing ratio of the force-tracking reference (1: none); written by the facade.
  double m_ftdRampRatio = 1.0;
  // Smoothed reference wrench; the facade clears it at activation and deactivation.
  KDL::Wrench m_ftdFiltered = KDL::Wrench::Zero();

 private:
  std::vector<double> m_compliance;
  std::vector<double> m_complianceSelector;
  std::vector<double> m_admittance;
  std::vector<double> m_admittanceSelector;
  std::vector<double> m_forceTrackKp;
  std::vector<double> m_forceTrackKi;
  std::vector<double> m_forceTrackKd;
  std::vector<double> m_forceTrackSelector;
  std::vector<double> m_admittanceFtMin;
};

}  // namespace Control
