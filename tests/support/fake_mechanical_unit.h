#pragma once

#include <string>
#include <vector>

#include "channel/mechanical_unit.h"

namespace varnos {
namespace test {

// A mechanical unit with only what every unit must provide; it records the motion
// attributes programs set on it.
class FakeMechanicalUnit : public MechanicalUnit {
 public:
  FakeMechanicalUnit() : MechanicalUnit("FakeRobot") {}
  int GetMecUnitType() const override { return 0; }
  int GetChannelNO() const override { return 0; }
  Model::MechGroupModel* GetMechGroupModel() override { return nullptr; }
  MechGroupCoord* GetMechGroupCoord() override { return nullptr; }
  void AccSet(int acc, int ramp) override { accSet.push_back({acc, ramp}); }
  void SetVKPCDEnableState(bool on) override { pcdEnable.push_back(on); }
  void SetVKPCDLevel(int level) override { pcdLevel.push_back(level); }
  std::string GetRobStateStringify() override { return std::string(); }
  std::vector<unsigned int> GetMuJointNum() override { return {}; }
  void updateJointData() override {}

  std::vector<std::vector<int>> accSet;
  std::vector<bool> pcdEnable;
  std::vector<int> pcdLevel;
};

}  // namespace test
}  // namespace varnos
