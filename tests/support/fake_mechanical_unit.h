#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "channel/robot/mechanical_unit.h"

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
  RTT::TaskContext* FCModule() override { return fcModule; }

  RTT::TaskContext* fcModule = nullptr;  // the force control component the statements reach
  std::vector<std::vector<int>> accSet;
  std::vector<bool> pcdEnable;
  std::vector<int> pcdLevel;
};

// A unit whose position services answer from fields the test sets; every call is
// recorded as "<service> <arguments>".
class PositionFakeUnit : public FakeMechanicalUnit {
 public:
  int GetCurPos(const std::string& tool, const std::string& wobj, Rob_Pos_Struct& out) override {
    calls.push_back("GetCurPos " + tool + " " + wobj);
    if (!readable) return 0;
    out = position;
    return 1;
  }
  void CJointT(Joint_Pos_Struct& out) override {
    calls.push_back("CJointT");
    if (readable) out = joints;
  }
  int CalculateRelTool(const Rob_Pos_Struct& p, double dx, double dy, double dz, double rx, double ry, double rz,
                       Rob_Pos_Struct& out) override {
    calls.push_back("CalculateRelTool " + Text({p.X, dx, dy, dz, rx, ry, rz}));
    if (result != 0) return result;
    out = p;
    out.X += dx;  // a stand-in for the tool-frame displacement
    return 0;
  }
  int CalculateRoboTarget(const Joint_Pos_Struct& j, const std::string& tool, const std::string& wobj,
                          Rob_Pos_Struct& out) override {
    calls.push_back("CalculateRoboTarget " + Text({j.J1}) + " " + tool + " " + wobj);
    if (result == 0) out = position;
    return result;
  }
  int CalculateJointTarget(const Rob_Pos_Struct& p, const std::string& tool, const std::string& wobj,
                           Joint_Pos_Struct& out) override {
    calls.push_back("CalculateJointTarget " + Text({p.X}) + " " + tool + " " + wobj);
    if (result == 0) out = joints;
    return result;
  }
  int CalculateJointTargetWithEuler(const Rob_Pos_Struct& p, const std::string& tool, const std::string& wobj,
                                    Joint_Pos_Struct& out) override {
    calls.push_back("CalculateJointTargetWithEuler " + Text({p.A, p.B, p.C}) + " " + tool + " " + wobj);
    out = joints;  // written also when the conversion fails
    return result;
  }
  std::string GetCurrentToolName() const override { return "toolNow"; }
  std::string GetCurrentWobjName() const override { return "wobjNow"; }

  static std::string Text(std::initializer_list<double> values) {
    std::string s;
    for (double v : values) s += (s.empty() ? "" : ",") + std::to_string(static_cast<long long>(v));
    return s;
  }

  bool readable = true;    // GetCurPos and CJointT succeed
  int result = 0;          // answer of the conversions
  Rob_Pos_Struct position;
  Joint_Pos_Struct joints;
  std::vector<std::string> calls;
};

}  // namespace test
}  // namespace varnos
