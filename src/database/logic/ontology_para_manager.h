#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_ptr.hpp>

#include "database/logic/param_set.h"

// Lead-through (hand-guiding) limits; travels to the teach pendant as its 72-byte image.
struct LeadThroughProgPara {
  double cart_velocity_limit;       // "LOAD_VELOCITY_LIMIT_CARTESIAN"
  double joint_velocity_limit;      // "LOAD_VELOCITY_LIMIT_JOINT"
  double torque_saturation_factor;  // "LOAD_SATURATION_FACTOR_TORQUE"
  double friction_correction[6];    // "LOAD_CORRECTION_FACTOR_FRICTION", one per joint slot
};
static_assert(sizeof(LeadThroughProgPara) == 72, "LeadThroughProgPara image is 72 bytes");

// The result of a dynamic identification as the identification produces it (and as the
// pendant receives it: 72 little-endian doubles); the manager stores the first 54, the
// dynamic parameters.
struct DynamicIdentifyData {
  double paras[54];           // dynamic parameters
  double friction_error[6];
  double friction[12];        // two groups of six
};
static_assert(sizeof(DynamicIdentifyData) == 576, "DynamicIdentifyData is 576 bytes");
static_assert(offsetof(DynamicIdentifyData, friction_error) == 432, "the dynamic parameters are the first 432 bytes");

// Parameters of the robot body, parameter table 5 ("robot_ontology_params_t"): the
// identified dynamics with their use switch and time, and the lead-through limits.
class OntologyParaManager {
 public:
  static OntologyParaManager* Instance();
  OntologyParaManager();
  virtual ~OntologyParaManager();

  // Creates "LAST_DYNAMICS_IDENTIFICATION_TIME" (empty) when the table lacks it.
  bool Init();
  boost::shared_ptr<LeadThroughProgPara> GetZeroForcePara() const { return m_zero_force; }
  bool UpdateZeroForcePara(const LeadThroughProgPara& params);
  // The bound "ROBOT_DYNC_IDENT_PARAS" (null before Init).
  SymbolRecord* GetDyncIdentPara() const { return m_vars[kDyncIdentParas].get(); }
  // Stores the parameters, then switches their use on; a failed first save leaves the
  // switch alone.
  bool SaveDyncIdentPara(const DynamicIdentifyData& data);
  bool GetOntologyUsingState() const;
  bool SetupOntologyUsingState(bool using_state);
  std::string GetDynamicidentifyLastTime() const;
  bool SaveDynamicidentifyLastTime(const std::string& time);

 private:
  enum Var {
    kDyncParaUsing, kDyncIdentParas, kVelLimitCart, kVelLimitJoint, kSaturationTorque, kFrictionFactors,
    kLastIdentTime, kVarCount
  };
  bool InitParamsVar();
  void SetupParams();

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<LeadThroughProgPara> m_zero_force;
  bool m_bound = false;
};
