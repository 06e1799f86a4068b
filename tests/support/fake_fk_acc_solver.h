#pragma once

// Stand-in for the chain's acceleration forward kinematics until the model's own solver
// lands: positions and velocities from KDL's recursive solvers, accelerations by a
// central difference of the velocity solver along the motion (q + qd t + qdd t^2 / 2).
// Accurate to about 1e-8 for smooth chains; tests only.

#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainfksolver.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/frameacc.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarrayacc.hpp>

namespace varnos {
namespace test {

class FakeFkAccSolver : public KDL::ChainFkSolverAcc {
 public:
  explicit FakeFkAccSolver(const KDL::Chain& chain) : m_vel(chain), m_n(chain.getNrOfJoints()) {}

  int JntToCart(const KDL::JntArrayAcc& q, KDL::FrameAcc& out, int segment = -1) override {
    if (q.q.rows() != m_n) return -1;
    const double h = 1e-5;
    KDL::JntArrayVel at(m_n), ahead(m_n), behind(m_n);
    at.q = q.q;
    at.qdot = q.qdot;
    for (unsigned int i = 0; i < m_n; ++i) {
      ahead.q(i) = q.q(i) + q.qdot(i) * h + 0.5 * q.qdotdot(i) * h * h;
      ahead.qdot(i) = q.qdot(i) + q.qdotdot(i) * h;
      behind.q(i) = q.q(i) - q.qdot(i) * h + 0.5 * q.qdotdot(i) * h * h;
      behind.qdot(i) = q.qdot(i) - q.qdotdot(i) * h;
    }
    KDL::FrameVel f, fa, fb;
    m_vel.JntToCart(at, f, segment);
    m_vel.JntToCart(ahead, fa, segment);
    m_vel.JntToCart(behind, fb, segment);
    out = KDL::FrameAcc(KDL::RotationAcc(f.M.R, f.M.w, (fa.M.w - fb.M.w) / (2 * h)),
                        KDL::VectorAcc(f.p.p, f.p.v, (fa.p.v - fb.p.v) / (2 * h)));
    return 0;
  }
  int JntToCart(const KDL::JntArrayAcc& q, std::vector<KDL::FrameAcc>& out,
                int segment = -1) override {
    return -1;
  }
  void updateInternalDataStructures() override {}

 private:
  KDL::ChainFkSolverVel_recursive m_vel;
  unsigned int m_n;
};

}  // namespace test
}  // namespace varnos
