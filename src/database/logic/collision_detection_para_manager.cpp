/*
 * Ties nine named variables of one parameter table to a plain settings struct. Init loads the
 * table, binds the variables and copies their values into the struct. UpdateParams goes the other
 * way, saving the edited variables before it changes the struct. The struct is allocated once and
 * overwritten in place, so a holder of the shared pointer sees new values without fetching it
 * again.
 */
#include "database/logic/collision_detection_para_manager.h"

using namespace rc::params;

namespace {
const char kManager[] = "CollisionDetectionParaManager";
const int kTableIndex = 7;  // "collision_detection_params_t"
// The order must follow the Var enum, since m_vars is indexed by it: entry 2, the memory time, is
// kMemoryTime. Each type must also suit the accessor used in SetupParams and UpdateParams.
const VarSpec kVars[] = {
    {"COLLISION_DETECTION_STATE_PATH", kTypeBool, false},
    {"COLLISION_DETECTION_LEVEL_PATH", kTypeInt, false},
    {"COLLISION_DETECTION_MEMORY_TIME", kTypeDouble, false},
    {"COLLISION_DETECTION_MOTION_SUPERVISION_MAX_LEVEL", kTypeInt, false},
    {"COLLISION_DETECTION_BACKSPACE_MOTOR_STATE", kTypeInt, false},
    {"COLLISION_DETECTION_AUTO_RESTART_STATE", kTypeBool, false},
    {"COLLISION_DETECTION_RECOVERY_TIME", kTypeDouble, false},
    {"COLLISION_DETECTION_STATE_JOG", kTypeBool, false},
    {"COLLISION_DETECTION_LEVEL_JOG", kTypeInt, false},
};
}  // namespace

CollisionDetectionParaManager* CollisionDetectionParaManager::Instance() {
  static CollisionDetectionParaManager instance;
  return &instance;
}

CollisionDetectionParaManager::CollisionDetectionParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)), m_params(new CollisionDetectionPara()) {}

CollisionDetectionParaManager::~CollisionDetectionParaManager() {}

bool CollisionDetectionParaManager::Init() {
  // Binding needs the loaded table, and SetupParams dereferences the bound variables, so the order
  // is fixed. If a first Init fails here, the struct keeps its defaults and m_bound stays false.
  if (!LoadTable(*m_symbols, kManager) || !InitParamVars()) return false;
  SetupParams();
  m_bound = true;
  return true;
}

bool CollisionDetectionParaManager::InitParamVars() {
  // Catches a slot added without a spec, or the reverse, at build time. It compares counts, so two
  // swapped entries would still compile.
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  return BindVariables(*m_symbols, kVars, kVarCount, m_vars);
}

void CollisionDetectionParaManager::SetupParams() {
  CollisionDetectionPara& p = *m_params;
  p.state_path = BoolOf(*m_vars[kStatePath]);
  p.level_path = IntOf(*m_vars[kLevelPath]);
  p.memory_time = DoubleOf(*m_vars[kMemoryTime]);
  p.supervision_max_level = IntOf(*m_vars[kSupervisionMaxLevel]);
  p.backspace_motor_state = IntOf(*m_vars[kBackspaceMotorState]);
  p.auto_restart_state = BoolOf(*m_vars[kAutoRestartState]);
  p.recovery_time = DoubleOf(*m_vars[kRecoveryTime]);
  p.state_jog = BoolOf(*m_vars[kStateJog]);
  p.level_jog = IntOf(*m_vars[kLevelJog]);
}

bool CollisionDetectionParaManager::UpdateParams(const CollisionDetectionPara& params) {
  // The edits below dereference m_vars, which is filled by a successful Init.
  if (!m_bound) return false;
  VariableChange change;
  SetBool(change.Edit(*m_vars[kStatePath]), params.state_path);
  SetInt(change.Edit(*m_vars[kLevelPath]), params.level_path);
  SetDouble(change.Edit(*m_vars[kMemoryTime]), params.memory_time);
  SetInt(change.Edit(*m_vars[kSupervisionMaxLevel]), params.supervision_max_level);
  SetInt(change.Edit(*m_vars[kBackspaceMotorState]), params.backspace_motor_state);
  SetBool(change.Edit(*m_vars[kAutoRestartState]), params.auto_restart_state);
  SetDouble(change.Edit(*m_vars[kRecoveryTime]), params.recovery_time);
  SetBool(change.Edit(*m_vars[kStateJog]), params.state_jog);
  SetInt(change.Edit(*m_vars[kLevelJog]), params.level_jog);
  // On a failed save the method returns before the struct is assigned, so readers keep the
  // previous settings.
  if (!change.Save(*m_symbols)) return false;
  *m_params = params;
  return true;
}
