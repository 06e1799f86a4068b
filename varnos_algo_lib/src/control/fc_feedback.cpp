/*
 * Turns a contact wrench into position and velocity corrections, each axis on its own. The setters
 * store gains and selectors, and a selector multiplies its gain, so 0 switches an axis off.
 * Compliant and Admittance depend only on their input and these settings, while ForceTrack also
 * advances the smoothed reference m_ftdFiltered and so has to run once per cycle.
 */
#include "control/fc_feedback.h"

#include <cmath>

namespace Control {

namespace {

bool Six(const std::vector<double>& v) { return v.size() >= FcFeedBack::kDof; }

void Copy6(const std::vector<double>& from, std::vector<double>& to) {
  for (int i = 0; i < FcFeedBack::kDof; ++i) to[i] = from[i];
}

}  // namespace

// Compliance and force tracking start with zero gains and selectors and give no output until set.
// Admittance starts active: a contact force of 10 in x gives 10 * 0.002 = 0.02, while 1.5 stays
// under the minimum of 2 and gives 0.
FcFeedBack::FcFeedBack()
    : m_compliance(kDof, 0.0),
      m_complianceSelector(kDof, 0.0),
      m_admittance{0.002, 0.002, 0.002, 0.1, 0.1, 0.1},
      m_admittanceSelector(kDof, 1.0),
      m_forceTrackKp(kDof, 0.0),
      m_forceTrackKi(kDof, 0.0),
      m_forceTrackKd(kDof, 0.0),
      m_forceTrackSelector(kDof, 0.0),
      m_admittanceFtMin{2.0, 2.0, 2.0, 0.4, 0.4, 0.4} {}

bool FcFeedBack::SetCompliance(const std::vector<double>& gain, const std::vector<double>& selector) {
  // Both sizes are checked before the first copy, so a refusal cannot leave a new gain beside an
  // old selector.
  if (!Six(gain) || !Six(selector)) return false;
  Copy6(gain, m_compliance);
  Copy6(selector, m_complianceSelector);
  return true;
}

bool FcFeedBack::SetAdmittance(const std::vector<double>& gain, const std::vector<double>& selector) {
  if (!Six(gain) || !Six(selector)) return false;
  Copy6(gain, m_admittance);
  Copy6(selector, m_admittanceSelector);
  return true;
}

bool FcFeedBack::SetForceTrack(const std::vector<double>& kp, const std::vector<double>& ki,
                               const std::vector<double>& kd, const std::vector<double>& selector) {
  if (!Six(kp) || !Six(ki) || !Six(kd) || !Six(selector)) return false;
  Copy6(kp, m_forceTrackKp);
  Copy6(ki, m_forceTrackKi);
  Copy6(kd, m_forceTrackKd);
  Copy6(selector, m_forceTrackSelector);
  return true;
}

bool FcFeedBack::SetAdmittanceFtMin(const std::vector<double>& ft_min) {
  if (ft_min.size() != kDof) return false;
  Copy6(ft_min, m_admittanceFtMin);
  return true;
}

void FcFeedBack::Compliant(const KDL::Wrench& contact, KDL::Twist& pos_feedback) const {
  for (int i = 0; i < kDof; ++i) {
    pos_feedback(i) = m_complianceSelector[i] * m_compliance[i] * contact(i);
  }
}

void FcFeedBack::Admittance(const KDL::Wrench& contact, KDL::Twist& vel_feedback) const {
  for (int i = 0; i < kDof; ++i) {
    // A threshold, not a dead band: above it the whole contact value counts.
    vel_feedback(i) = std::fabs(contact(i)) > m_admittanceFtMin[i]
                          ? contact(i) * (m_admittanceSelector[i] * m_admittance[i])
                          : 0.0;
  }
}

// First-order smoothing: with a ratio of 0.1 and a constant reference of 10, the value goes from 0
// to 1.0, then 1.9. A ratio of 1 takes the reference over at once.
void FcFeedBack::RampFtdForceTrack(const KDL::Wrench& reference) {
  const double a = m_ftdRampRatio;
  for (int i = 0; i < kDof; ++i) m_ftdFiltered(i) = (1.0 - a) * m_ftdFiltered(i) + a * reference(i);
}

void FcFeedBack::ForceTrack(const KDL::Wrench& reference, const KDL::Wrench& contact,
                            const KDL::Twist& tool_twist, KDL::Twist& vel_feedback,
                            KDL::Twist& pos_feedback) {
  RampFtdForceTrack(reference);
  for (int i = 0; i < kDof; ++i) {
    const double e = contact(i) - m_ftdFiltered(i);
    const double s = m_forceTrackSelector[i];
    // The integral part leaves as a velocity; no error sum is kept in this class, so there is none
    // to reset.
    vel_feedback(i) = s * m_forceTrackKi[i] * e;
    // The damping term works against the tool's own motion, even when the force error is zero.
    pos_feedback(i) = s * m_forceTrackKp[i] * e - s * m_forceTrackKd[i] * tool_twist(i);
  }
}

}  // namespace Control
