/*
 * Gives tests a concrete mechanical unit whose overrides do nothing or return zero, null or empty
 * values, so that the base class can be created and exercised by itself.
 */
#pragma once

#include <string>
#include <vector>

#include "channel/robot/mechanical_unit.h"

namespace varnos {
namespace test {

// A mechanical unit with only what every unit must provide.
class PlainUnit : public MechanicalUnit {
 public:
  explicit PlainUnit(const std::string& name) : MechanicalUnit(name) {}
  int GetMecUnitType() const override { return 0; }
  int GetChannelNO() const override { return 0; }
  // Null here and in GetMechGroupCoord, so code that dereferences either result cannot run with
  // this unit.
  Model::MechGroupModel* GetMechGroupModel() override { return nullptr; }
  MechGroupCoord* GetMechGroupCoord() override { return nullptr; }
  void AccSet(int, int) override {}
  void SetVKPCDEnableState(bool) override {}
  void SetVKPCDLevel(int) override {}
  std::string GetRobStateStringify() override { return ""; }
  std::vector<unsigned int> GetMuJointNum() override { return {}; }
  void updateJointData() override {}
};

}  // namespace test
}  // namespace varnos
