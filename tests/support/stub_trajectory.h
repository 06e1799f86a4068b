#pragma once

// A trajectory that samples nothing, for path segments whose points a test or benchmark adds
// itself (AddPoint) and only reads back by path length.

#include <vector>

#include <kdl/jntarray.hpp>

#include "planning/trajectory_new.h"

namespace varnos {
namespace test {

class StubTrajectory : public Planning::TrajectoryNew {
 public:
  explicit StubTrajectory(const Planning::TrajectoryDescription& d) : TrajectoryNew(d) {}
  int SamplePathPoint(Planning::PathSamplerNew*, double, const Planning::MgPathPoint&, bool,
                      Planning::MgPathPoint&) override {
    return 0;
  }
  void Restart(Planning::RestartType, Planning::ExpectedSpeed&) override {}
  void Reset(const Planning::RestartType&, const Planning::ExpectedSpeed&) override {}
  bool GetJointAngle(double, const std::vector<KDL::JntArray>&, std::vector<KDL::JntArray>&) override {
    return false;
  }
  using TrajectoryNew::GetJointAngle;
  bool SearchEndJointAngle(const std::vector<KDL::JntArray>&, std::vector<KDL::JntArray>&) override {
    return false;
  }
};

}  // namespace test
}  // namespace varnos
