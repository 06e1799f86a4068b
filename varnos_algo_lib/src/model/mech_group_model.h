#pragma once

#include <vector>

#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "model/robot_model.h"

namespace Model {

// The units that move together, in the order added (track first when there is one, then
// the robot). Refers to the unit models without owning them.
class MechGroupModel {
 public:
  MechGroupModel() = default;
  virtual ~MechGroupModel() = default;

  // Appends a unit; a second unit makes the first the carrying track (index 0) and the
  // new one the robot (index 1).
  void AddNewMechUnitModel(MechUnitModel* model);
  // nullptr for an index beyond the unit count.
  MechUnitModel* GetMechUnitModel(unsigned index);
  // 0 for an index beyond the unit count.
  unsigned GetMechUnitModelJntNum(unsigned index);

  std::vector<MechUnitModel*> m_models;
  unsigned m_total_joint_num = 0;
  bool m_has_track = false;
  int m_robot_index = 0;
  int m_track_index = 0;
};

}  // namespace Model

// How a unit's base is placed.
enum MechUnitBaseType : int {
  MECH_UNIT_BASE_IN_WORLD = 0,      // base frame given in the world
  MECH_UNIT_BASE_ON_FATHER = 1,     // base frame given relative to the father's flange
};

// Placement of one unit. The model is not owned.
class MechUnitCoord {
 public:
  static constexpr unsigned kNoFather = 100;  // father index of a unit without father

  MechUnitCoord(MechUnitBaseType base_type, unsigned father_index, KDL::Frame base_frame,
                Model::MechUnitModel* model);
  virtual ~MechUnitCoord() = default;

  // -1 (nothing written) when q does not have the model's joint count; else the model's result.
  int GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) const;
  // out = flange * tool; -1 (nothing written) on a size mismatch.
  int GetToolInBase(const KDL::JntArray& q, const KDL::Frame& tool, KDL::Frame& out) const;

  MechUnitBaseType m_base_type;
  unsigned m_father_index;
  KDL::Frame m_base_frame;
  Model::MechUnitModel* m_model;
};

// Placement of every unit of the group, indexed like the group model. World-frame
// operations take one joint array per unit. Unit and father indices are checked: an index
// beyond the unit count, a missing model or a father cycle gives -1 (or the identity frame
// where the result is a frame) instead of undefined behaviour.
class MechGroupCoord {
 public:
  explicit MechGroupCoord(const std::vector<MechUnitCoord>& units);
  virtual ~MechGroupCoord() = default;

  int GetMechUnitNum() const;
  KDL::Frame GetMechUnitFlanInWorld(unsigned index, const std::vector<KDL::JntArray>& q) const;
  int GetMechUnitToolInWorld(unsigned index, const std::vector<KDL::JntArray>& q,
                             const KDL::Frame& tool, KDL::Frame& out) const;
  int GetMechUnitBaseInWorld(unsigned index, const std::vector<KDL::JntArray>& q,
                             KDL::Frame& out) const;
  int GetMechUnitToolInBase(unsigned index, const KDL::JntArray& q, const KDL::Frame& tool,
                            KDL::Frame& out) const;
  unsigned GetFatherIndexOfMechUnit(unsigned index) const;
  KDL::Frame GetMechUnitBaseFrame(unsigned index) const;

  std::vector<MechUnitCoord> m_units;

 private:
  // Flange in the world following the father chain; false for a bad index or a cycle.
  bool FlanInWorld(unsigned index, const std::vector<KDL::JntArray>& q, unsigned depth,
                   KDL::Frame& out) const;
};
