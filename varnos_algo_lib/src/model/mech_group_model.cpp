/*
 * Keeps the ordered list of a group's units and places them in the world by joining forward
 * kinematics with base frames. World queries on a flange or tool run through FlanInWorld, which
 * climbs from a unit to its father until it reaches a unit based in the world. The base query for
 * a unit on a father reuses the tool query, while GetMechUnitToolInBase stays inside one unit and
 * needs only that unit's joints.
 */
#include "model/mech_group_model.h"

namespace Model {

void MechGroupModel::AddNewMechUnitModel(MechUnitModel* model) {
  m_models.push_back(model);
  // A null model still takes an index but adds no joints to the total.
  if (model) m_total_joint_num += model->GetJointNum();
  // With a single unit the defaults hold: no track, robot at index 0. Units after the second leave
  // both indices as they are.
  if (m_models.size() > 1) {
    m_has_track = true;
    m_robot_index = 1;
    m_track_index = 0;
  }
}

MechUnitModel* MechGroupModel::GetMechUnitModel(unsigned index) {
  return index < m_models.size() ? m_models[index] : nullptr;
}

unsigned MechGroupModel::GetMechUnitModelJntNum(unsigned index) {
  MechUnitModel* m = GetMechUnitModel(index);
  return m ? m->GetJointNum() : 0;
}

}  // namespace Model

MechUnitCoord::MechUnitCoord(MechUnitBaseType base_type, unsigned father_index,
                             KDL::Frame base_frame, Model::MechUnitModel* model)
    : m_base_type(base_type), m_father_index(father_index), m_base_frame(base_frame), m_model(model) {}

int MechUnitCoord::GetFlanInBase(const KDL::JntArray& q, KDL::Frame& flange) const {
  if (!m_model || q.rows() != m_model->GetJointNum()) return -1;
  return m_model->GetFlanInBase(q, flange);
}

int MechUnitCoord::GetToolInBase(const KDL::JntArray& q, const KDL::Frame& tool,
                                 KDL::Frame& out) const {
  if (!m_model || q.rows() != m_model->GetJointNum()) return -1;
  KDL::Frame flange;
  const int rc = m_model->GetFlanInBase(q, flange);
  out = flange * tool;
  return rc;
}

MechGroupCoord::MechGroupCoord(const std::vector<MechUnitCoord>& units) : m_units(units) {}

int MechGroupCoord::GetMechUnitNum() const { return static_cast<int>(m_units.size()); }

bool MechGroupCoord::FlanInWorld(unsigned index, const std::vector<KDL::JntArray>& q,
                                 unsigned depth, KDL::Frame& out) const {
  // depth counts the fathers followed so far. A chain without a cycle in a group of n units gets
  // no deeper than n - 1, so passing n proves a cycle and ends the recursion.
  if (index >= m_units.size() || index >= q.size() || depth > m_units.size()) return false;
  const MechUnitCoord& u = m_units[index];
  KDL::Frame flange = KDL::Frame::Identity();
  u.GetFlanInBase(q[index], flange);  // result not propagated: the chain is placed as is
  if (u.m_base_type == MECH_UNIT_BASE_ON_FATHER) {
    KDL::Frame father;
    if (!FlanInWorld(u.m_father_index, q, depth + 1, father)) return false;
    // Read right to left: flange in the unit's base, base in the father's flange, father's flange
    // in the world. Without rotations, x offsets of 1, 0.5 and 2 add up to 3.5.
    out = father * u.m_base_frame * flange;
  } else {
    out = u.m_base_frame * flange;
  }
  return true;
}

KDL::Frame MechGroupCoord::GetMechUnitFlanInWorld(unsigned index,
                                                  const std::vector<KDL::JntArray>& q) const {
  KDL::Frame out = KDL::Frame::Identity();
  if (!FlanInWorld(index, q, 0, out)) return KDL::Frame::Identity();
  return out;
}

int MechGroupCoord::GetMechUnitToolInWorld(unsigned index, const std::vector<KDL::JntArray>& q,
                                           const KDL::Frame& tool, KDL::Frame& out) const {
  // Stricter than FlanInWorld: one joint array per unit is required, even for units outside this
  // chain.
  if (q.size() != m_units.size()) return -1;
  KDL::Frame flange;
  if (!FlanInWorld(index, q, 0, flange)) return -1;
  out = flange * tool;
  return 0;
}

int MechGroupCoord::GetMechUnitBaseInWorld(unsigned index, const std::vector<KDL::JntArray>& q,
                                           KDL::Frame& out) const {
  if (q.size() != m_units.size() || index >= m_units.size()) return -1;
  const MechUnitCoord& u = m_units[index];
  if (u.m_base_type == MECH_UNIT_BASE_ON_FATHER) {
    // The base sits at a fixed offset from the father's flange, exactly like a tool, so the base
    // frame is passed as the tool. The unit's own joint values have no effect.
    return GetMechUnitToolInWorld(u.m_father_index, q, u.m_base_frame, out);
  }
  out = u.m_base_frame;
  return 0;
}

int MechGroupCoord::GetMechUnitToolInBase(unsigned index, const KDL::JntArray& q,
                                          const KDL::Frame& tool, KDL::Frame& out) const {
  if (index >= m_units.size()) return -1;
  return m_units[index].GetToolInBase(q, tool, out);
}

unsigned MechGroupCoord::GetFatherIndexOfMechUnit(unsigned index) const {
  return index < m_units.size() ? m_units[index].m_father_index : MechUnitCoord::kNoFather;
}

KDL::Frame MechGroupCoord::GetMechUnitBaseFrame(unsigned index) const {
  return index < m_units.size() ? m_units[index].m_base_frame : KDL::Frame::Identity();
}
