// KDL declares the acceleration forward-kinematics interface with a pure virtual
// destructor but its library does not define it; every solver of that interface (the
// model's own, and the stand-ins of the tests) needs this one definition.
#include <kdl/chainfksolver.hpp>

KDL::ChainFkSolverAcc::~ChainFkSolverAcc() {}
