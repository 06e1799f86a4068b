#include "database/logic/ontology_para_manager.h"

#include <glog/logging.h>

using namespace rc::params;

namespace {
const char kManager[] = "OntologyParaManager";
const int kTableIndex = 5;  // "robot_ontology_params_t"
const char kLastIdentTimeName[] = "LAST_DYNAMICS_IDENTIFICATION_TIME";
const VarSpec kVars[] = {
    {"ONTOLOGY_DYNC_PARA_USING", kTypeBool, false},        {"ROBOT_DYNC_IDENT_PARAS", kTypeDouble, true},
    {"LOAD_VELOCITY_LIMIT_CARTESIAN", kTypeDouble, false}, {"LOAD_VELOCITY_LIMIT_JOINT", kTypeDouble, false},
    {"LOAD_SATURATION_FACTOR_TORQUE", kTypeDouble, false}, {"LOAD_CORRECTION_FACTOR_FRICTION", kTypeDouble, true},
    {kLastIdentTimeName, kTypeString, false},
};
const int kFrictionCount = sizeof(LeadThroughProgPara::friction_correction) / sizeof(double);
const int kIdentParas = sizeof(DynamicIdentifyData::paras) / sizeof(double);
}  // namespace

OntologyParaManager* OntologyParaManager::Instance() {
  static OntologyParaManager instance;
  return &instance;
}

OntologyParaManager::OntologyParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_zero_force(new LeadThroughProgPara()) {}

OntologyParaManager::~OntologyParaManager() {}

bool OntologyParaManager::Init() {
  if (!LoadTable(*m_symbols, kManager) || !InitParamsVar()) return false;
  SetupParams();
  m_bound = true;
  return true;
}

bool OntologyParaManager::InitParamsVar() {
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  if (!BindVariables(*m_symbols, kVars, kVarCount, m_vars, {std::string(kLastIdentTimeName)})) return false;
  // Older tables lack the time: it is made here and reaches the table on its first save.
  if (!m_vars[kLastIdentTime]) m_vars[kLastIdentTime] = MakeScalar(kLastIdentTimeName, kTypeString);
  LOG(INFO) << "last_dynamic_identify_time:" << StringOf(*m_vars[kLastIdentTime]);
  return true;
}

void OntologyParaManager::SetupParams() {
  m_zero_force->cart_velocity_limit = DoubleOf(*m_vars[kVelLimitCart]);
  m_zero_force->joint_velocity_limit = DoubleOf(*m_vars[kVelLimitJoint]);
  m_zero_force->torque_saturation_factor = DoubleOf(*m_vars[kSaturationTorque]);
  // As many factors as the variable holds, at most six; the rest keep their values.
  CopyDoublesOut(*m_vars[kFrictionFactors], m_zero_force->friction_correction, kFrictionCount);
}

bool OntologyParaManager::UpdateZeroForcePara(const LeadThroughProgPara& params) {
  if (!m_bound) return false;
  VariableChange change;
  SetDouble(change.Edit(*m_vars[kVelLimitCart]), params.cart_velocity_limit);
  SetDouble(change.Edit(*m_vars[kVelLimitJoint]), params.joint_velocity_limit);
  SetDouble(change.Edit(*m_vars[kSaturationTorque]), params.torque_saturation_factor);
  CopyDoublesIn(change.Edit(*m_vars[kFrictionFactors]), params.friction_correction, kFrictionCount);
  if (!change.Save(*m_symbols)) return false;
  *m_zero_force = params;
  return true;
}

bool OntologyParaManager::SaveDyncIdentPara(const DynamicIdentifyData& data) {
  if (!m_bound) return false;
  VariableChange change;
  CopyDoublesIn(change.Edit(*m_vars[kDyncIdentParas]), data.paras, kIdentParas);
  SetBool(change.Edit(*m_vars[kDyncParaUsing]), true);
  return change.Save(*m_symbols);
}

bool OntologyParaManager::GetOntologyUsingState() const {
  return m_bound && BoolOf(*m_vars[kDyncParaUsing]);
}

bool OntologyParaManager::SetupOntologyUsingState(bool using_state) {
  if (!m_bound) return false;
  VariableChange change;
  SetBool(change.Edit(*m_vars[kDyncParaUsing]), using_state);
  return change.Save(*m_symbols);
}

std::string OntologyParaManager::GetDynamicidentifyLastTime() const {
  return m_bound ? StringOf(*m_vars[kLastIdentTime]) : std::string();
}

bool OntologyParaManager::SaveDynamicidentifyLastTime(const std::string& time) {
  if (!m_bound) return false;
  VariableChange change;
  SetString(change.Edit(*m_vars[kLastIdentTime]), time);
  return change.Save(*m_symbols);
}
