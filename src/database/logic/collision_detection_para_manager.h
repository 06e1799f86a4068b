#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

// Collision detection settings, read every cycle by the collision detection component
// and the motion planners.
struct CollisionDetectionPara {
  bool state_path = false;           // "COLLISION_DETECTION_STATE_PATH"
  int32_t level_path = 0;            // "COLLISION_DETECTION_LEVEL_PATH"
  double memory_time = 0.0;          // "COLLISION_DETECTION_MEMORY_TIME"
  int32_t supervision_max_level = 0; // "COLLISION_DETECTION_MOTION_SUPERVISION_MAX_LEVEL"
  int32_t backspace_motor_state = 0; // "COLLISION_DETECTION_BACKSPACE_MOTOR_STATE"
  bool auto_restart_state = false;   // "COLLISION_DETECTION_AUTO_RESTART_STATE"
  double recovery_time = 0.0;        // "COLLISION_DETECTION_RECOVERY_TIME"
  bool state_jog = false;            // "COLLISION_DETECTION_STATE_JOG"
  int32_t level_jog = 0;             // "COLLISION_DETECTION_LEVEL_JOG"
};

// Collision detection settings, parameter table 7 ("collision_detection_params_t").
class CollisionDetectionParaManager {
 public:
  static CollisionDetectionParaManager* Instance();
  CollisionDetectionParaManager();
  virtual ~CollisionDetectionParaManager();

  bool Init();
  boost::shared_ptr<CollisionDetectionPara> GetCollisionDetectionParams() const { return m_params; }
  // Writes all nine fields (nothing refused) and flushes the table.
  bool UpdateParams(const CollisionDetectionPara& params);

 private:
  enum Var {
    kStatePath, kLevelPath, kMemoryTime, kSupervisionMaxLevel, kBackspaceMotorState, kAutoRestartState,
    kRecoveryTime, kStateJog, kLevelJog, kVarCount
  };
  bool InitParamVars();
  void SetupParams();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<CollisionDetectionPara> m_params;
  bool m_bound = false;
};
