#pragma once

#include <vector>

#include <kdl/articulatedbodyinertia.hpp>
#include <kdl/chain.hpp>
#include <kdl/chaindynparam.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>
#include <kdl/rigidbodyinertia.hpp>

namespace Model {

// KDL's dynamics-parameter solver plus the joint-space inertia matrix of the chain while it
// carries a payload on its last segment (the library has no such overload).
// Keeps work storage in the object: one thread at a time. The chain must outlive it.
class ChainDynParamLoad : public KDL::ChainDynParam {
 public:
  ChainDynParamLoad(const KDL::Chain& chain, const KDL::Vector& gravity);

  using KDL::ChainDynParam::JntToMass;
  // payload: mass, centre of mass and rotational inertia about the centre of mass in the
  // frame at the tip of the last segment (the flange). H: n x n. 0, or -1 (nothing written)
  // when q has not n rows or H is not n x n. With a zero payload the result equals the
  // two-argument JntToMass.
  virtual int JntToMass(const KDL::JntArray& q, const KDL::RigidBodyInertia& payload,
                        KDL::JntSpaceInertiaMatrix& H);

 private:
  const KDL::Chain& m_chain;
  std::vector<KDL::Frame> m_x;   // segment pose for its joint value
  std::vector<KDL::Twist> m_s;   // unit joint twist in the segment tip frame
  std::vector<KDL::ArticulatedBodyInertia, Eigen::aligned_allocator<KDL::ArticulatedBodyInertia>>
      m_ic;                      // composite inertia
};

}  // namespace Model
