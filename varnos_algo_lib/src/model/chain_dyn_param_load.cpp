/*
 * Two passes over the chain build the inertia matrix. The first goes from base to tip and stores
 * each segment's pose, unit joint twist and own inertia; the second returns from tip to base,
 * folds every composite inertia into its parent and projects the resulting wrench on the joints
 * nearer the base.
 */
#include "model/chain_dyn_param_load.h"

namespace Model {

ChainDynParamLoad::ChainDynParamLoad(const KDL::Chain& chain, const KDL::Vector& gravity)
    : KDL::ChainDynParam(chain, gravity),
      m_chain(chain),
      m_x(chain.getNrOfSegments()),
      m_s(chain.getNrOfSegments()),
      m_ic(chain.getNrOfSegments()) {}

// Composite-rigid-body algorithm, the same steps as the library's JntToMass with the payload
// added to the last segment's own inertia.
int ChainDynParamLoad::JntToMass(const KDL::JntArray& q, const KDL::RigidBodyInertia& payload,
                                 KDL::JntSpaceInertiaMatrix& H) {
  const unsigned int nj = m_chain.getNrOfJoints();
  const unsigned int ns = m_chain.getNrOfSegments();
  if (q.rows() != nj || H.rows() != nj || H.columns() != nj) {
    error = E_SIZE_MISMATCH;
    return -1;
  }
  if (ns == 0) return (error = E_NOERROR);
  if (m_x.size() != ns) {  // the chain grew after construction
    m_x.resize(ns);
    m_s.resize(ns);
    m_ic.resize(ns);
  }

  // Counts moving joints only: a fixed segment takes no entry of q.
  unsigned int k = 0;
  for (unsigned int i = 0; i < ns; ++i) {
    const KDL::Segment& seg = m_chain.getSegment(i);
    double qi = 0.0;
    if (seg.getJoint().getType() != KDL::Joint::None) qi = q(k++);
    m_ic[i] = i + 1 == ns ? KDL::ArticulatedBodyInertia(seg.getInertia() + payload)
                          : KDL::ArticulatedBodyInertia(seg.getInertia());
    m_x[i] = seg.pose(qi);
    m_s[i] = m_x[i].M.Inverse(seg.twist(qi, 1.0));
  }

  int kk = static_cast<int>(nj) - 1;
  for (int i = static_cast<int>(ns) - 1; i >= 0; --i) {
    // Stays ahead of the fixed-joint test below, since a fixed segment must still hand its inertia
    // to its parent.
    if (i != 0) m_ic[i - 1] = m_ic[i - 1] + m_x[i] * m_ic[i];
    KDL::Wrench F = m_ic[i] * m_s[i];
    if (m_chain.getSegment(i).getJoint().getType() == KDL::Joint::None) continue;
    H(kk, kk) = KDL::dot(m_s[i], F) + m_chain.getSegment(i).getJoint().getInertia();
    int j = kk;
    for (int l = i; l != 0;) {
      // Carries the wrench from the tip frame of segment l to that of l - 1, where m_s[l - 1] is
      // expressed.
      F = m_x[l] * F;
      --l;
      if (m_chain.getSegment(l).getJoint().getType() != KDL::Joint::None) {
        --j;
        H(kk, j) = KDL::dot(F, m_s[l]);
        H(j, kk) = H(kk, j);
      }
    }
    --kk;
  }
  return (error = E_NOERROR);
}

}  // namespace Model
