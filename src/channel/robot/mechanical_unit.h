#pragma once

// A movable unit of the controller (the robot arm is the one kind there is): a component
// that also offers a fixed set of virtual operations through which program execution,
// the servers, the hardware layer and the interpreter convert targets, report positions,
// jog, select tools and frames and calibrate, without knowing the unit's class.
//
// An operation a unit does not override answers with the fixed default given beside it
// and writes nothing into its output arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <kdl/jntarray.hpp>
#include <rtt/TaskContext.hpp>

#include "compiler/symbol_record_struct.h"   // Rob_Pos_Struct, Joint_Pos_Struct
#include "database/formatter/json_formatter.h"  // Position

class MechGroupCoord;
namespace Model {
class MechUnitModel;
class MechGroupModel;
}  // namespace Model

// Sense of a jog: 0 positive, any other value negative.
enum Direction : int { DIRECTION_POSITIVE = 0, DIRECTION_NEGATIVE = 1 };

// Jog mode of the manual settings: joint by joint, or the TCP in a Cartesian frame.
enum AxisMode : int { AXIS_MODE_JOINT = 0, AXIS_MODE_CARTESIAN = 1 };

// The manual-mode settings of a unit, field by field as the motion task fills them.
struct ManuParaCfg {
  int32_t tool_id = 0;
  int32_t wobj_id = 0;
  int32_t jog_ref_frame_type = 0;
  int32_t axis_mode = 0;
  int32_t step_override = 0;
  int32_t jog_percent = 0;
};
static_assert(sizeof(ManuParaCfg) == 24, "ManuParaCfg is six 32-bit integers");

class MechanicalUnit : public RTT::TaskContext {
 public:
  // Unit description the teach-pendant server sends unchanged, one per unit in list order.
  struct MechUnit {
    int32_t mu_type = 0;     // 0: robot arm
    char mu_model[80] = {};  // NUL-terminated, at most 79 characters
    char mu_name[80] = {};   // the unit's component name, same limit
  };

  explicit MechanicalUnit(const std::string& name) : RTT::TaskContext(name) {}
  ~MechanicalUnit() override = default;

  virtual int GetMecUnitType() const = 0;
  virtual int GetChannelNO() const = 0;
  virtual bool IsSingular(KDL::JntArray& q) { return false; }
  virtual void GetInfo(MechUnit& info) {}
  // Defaults: tool 0, work object 0, frame 0, joint mode, step override 1, speed 1 %.
  virtual void GetManuConfig(ManuParaCfg& cfg);
  virtual int CalculateJointTarget(const Rob_Pos_Struct& target, const std::string& tool,
                                   const std::string& wobj, Joint_Pos_Struct& result) {
    return -1;
  }
  virtual int CalculateJointTargetWithEuler(const Rob_Pos_Struct& target, const std::string& tool,
                                            const std::string& wobj, Joint_Pos_Struct& result) {
    return -1;
  }
  virtual int CalculateRoboTarget(const Joint_Pos_Struct& joints, const std::string& tool,
                                  const std::string& wobj, Rob_Pos_Struct& result) {
    return -1;
  }
  // 1 on success, 0 on failure.
  virtual int GetCurPos(const std::string& tool, const std::string& wobj, Rob_Pos_Struct& result) {
    return 1;
  }
  virtual void CJointT(Joint_Pos_Struct& result) {}
  virtual int CalculateRelTool(const Rob_Pos_Struct& pose, double dx, double dy, double dz, double rx,
                               double ry, double rz, Rob_Pos_Struct& result) {
    return 0;
  }
  virtual bool GetJntPosition(KDL::JntArray& q) { return true; }
  virtual bool GetPosition(Position& position) { return true; }
  virtual bool GetProgramPosition(int tool_id, int wobj_id, Position& position) { return true; }
  virtual bool GetMonitorPosition(Position& position) { return true; }
  virtual int JogStart(Direction direction, int axis) { return 0; }
  virtual void JogStop() {}
  virtual int QuickTuneStart(int type) { return 0; }
  virtual void QuickTuneStop() {}
  virtual bool SetTool(int id) { return true; }
  virtual bool SetWobj(int id) { return true; }
  virtual bool SetUserFrame(int id) { return true; }
  virtual void SetFrameForJog(int type) {}
  virtual void SetFrameForDisplay(int type) {}
  virtual void SetSpeedPercent(int percent) {}
  virtual void SetProgSpeedPercent(int percent) {}
  virtual void SetAxisMode(AxisMode mode) {}
  virtual void SetStepOverride(int value) {}
  // True when the axis's new encoder offset is stored and in use.
  virtual bool CalibrateAxis(int axis) { return false; }
  virtual bool SoftCalibrateAxis(int axis) { return false; }
  virtual void* GetXMLInterface() { return nullptr; }
  virtual Model::MechUnitModel* GetRobotModel() { return nullptr; }
  virtual Model::MechUnitModel* GetTrackModel() { return nullptr; }
  virtual Model::MechGroupModel* GetMechGroupModel() = 0;
  virtual MechGroupCoord* GetMechGroupCoord() = 0;
  // The force-control component when the unit has it as a running peer, else null.
  // Callers cast it to the force-control class they know.
  virtual RTT::TaskContext* FCModule() { return nullptr; }
  // 1 when a line was saved, 0 otherwise.
  virtual int SaveKinematicData(int index) { return 1; }
  virtual int LoadProgram(std::string path) { return 0; }
  virtual std::string GetCurrentToolName() const { return std::string(); }
  virtual std::string GetCurrentWobjName() const { return std::string(); }
  virtual int GetRobState() const { return 0; }
  virtual void SetRobState(int state) {}
  // False with the 1-based number of the first joint out of range added to `axis`.
  virtual bool CheckJntPosWithinLimits(unsigned int& axis) { return true; }
  virtual void AccSet(int acc, int ramp) = 0;
  virtual void SetVKPCDEnableState(bool on) = 0;
  virtual void SetVKPCDLevel(int level) = 0;
  virtual std::string GetRobStateStringify() = 0;
  // Joint count of each unit of the unit's motion group, in group order.
  virtual std::vector<unsigned int> GetMuJointNum() = 0;
  virtual void updateJointData() = 0;
};

static_assert(sizeof(MechanicalUnit::MechUnit) == 164, "MechUnit record is 164 bytes");
static_assert(offsetof(MechanicalUnit::MechUnit, mu_model) == 4 && offsetof(MechanicalUnit::MechUnit, mu_name) == 84,
              "MechUnit layout");
