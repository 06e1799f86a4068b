#include "model/chain_fk_solver_acc.h"

// KDL declares the acceleration forward-kinematics interface with a pure virtual
// destructor but its library does not define it; every solver of that interface (the
// model's own, and the stand-ins of the tests) needs this one definition.
KDL::ChainFkSolverAcc::~ChainFkSolverAcc() {}

namespace KDL {

ChainFkSolverAcc_recursive::ChainFkSolverAcc_recursive(const Chain& chain) : m_chain(chain) {
  error = E_NOERROR;
}

ChainFkSolverAcc_recursive::~ChainFkSolverAcc_recursive() = default;

int ChainFkSolverAcc_recursive::JntToCart(const JntArrayAcc& q_in, FrameAcc& out,
                                          int segmentNr) {
  Rotation R = Rotation::Identity();
  Vector w = Vector::Zero(), dw = Vector::Zero(), p = Vector::Zero(), v = Vector::Zero(),
         dv = Vector::Zero();
  out = FrameAcc(RotationAcc(R, w, dw), VectorAcc(p, v, dv));

  const unsigned int nj = m_chain.getNrOfJoints();
  const unsigned int ns = m_chain.getNrOfSegments();
  const unsigned int segments = segmentNr < 0 ? ns : static_cast<unsigned int>(segmentNr);
  if (q_in.q.rows() != nj || q_in.qdot.rows() != nj || q_in.qdotdot.rows() != nj ||
      segments > ns)
    return -1;

  unsigned int j = 0;
  for (unsigned int i = 0; i < segments; ++i) {
    const Segment& seg = m_chain.getSegment(i);
    Frame fs;
    // Motion of the tip relative to the segment root, in root axes: linear velocity vs,
    // angular velocity ws, angular acceleration as_rot, linear acceleration as_lin.
    Vector vs = Vector::Zero(), ws = Vector::Zero(), as_rot = Vector::Zero(),
           as_lin = Vector::Zero();
    if (seg.getJoint().getType() == Joint::None) {
      fs = seg.pose(0.0);
    } else {
      const double qj = q_in.q(j), qdj = q_in.qdot(j), qddj = q_in.qdotdot(j);
      fs = seg.pose(qj);
      const Twist t = seg.twist(qj, qdj);
      vs = t.vel;
      ws = t.rot;
      // The joint's own acceleration referred to the tip (alpha x r for a revolute joint,
      // along the axis for a prismatic one) plus the centripetal w x (w x r) = ws x vs.
      const Twist ta = seg.twist(qj, qddj);
      as_rot = ta.rot;
      as_lin = ta.vel + ws * vs;
      ++j;
    }
    const Vector rb = R * fs.p;
    const Vector Rvs = R * vs;
    dv = dv + R * as_lin + dw * rb + w * (w * rb) + 2.0 * (w * Rvs);
    dw = dw + w * (R * ws) + R * as_rot;
    v = v + w * rb + Rvs;
    w = w + R * ws;
    p = p + rb;
    R = R * fs.M;
  }
  out = FrameAcc(RotationAcc(R, w, dw), VectorAcc(p, v, dv));
  return 0;
}

int ChainFkSolverAcc_recursive::JntToCart(const JntArrayAcc& /*q_in*/,
                                          std::vector<FrameAcc>& /*out*/, int /*segmentNr*/) {
  return -1;
}

}  // namespace KDL
