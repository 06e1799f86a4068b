#pragma once

#include <kdl/jntarray.hpp>

namespace Model {

// Per-joint torque components [N*m] (or, as a coefficient set, a dimensionless factor per
// joint and component).
struct TrqComponent {
  KDL::JntArray gravity;
  KDL::JntArray coriolis;  // Coriolis and centrifugal
  KDL::JntArray inertial;
  KDL::JntArray viscous;
  KDL::JntArray coulomb;
  KDL::JntArray offset;
};

// The components and their sum.
struct AllTrqs : TrqComponent {
  KDL::JntArray total;
};

}  // namespace Model
