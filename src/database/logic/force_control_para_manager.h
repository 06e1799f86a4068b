#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>

#include "control/sensor_config.h"
#include "database/logic/param_set.h"

#pragma pack(push, 4)
// Stored force/torque sensor configuration; travels to the teach pendant as its
// 228-byte image.
struct FCSensorConfiguration {
  int32_t sensor_model;             // "SENSOR_MODEL"
  int32_t sensor_type;              // "SENSOR_TYPE"
  int32_t optoforce_sample_para;    // "SENSOR_OPTOFORCE_SAMPLE_PARA"
  int32_t ati_sample_para1;         // "SENSOR_ATI_SAMPLE_PARA1"
  int32_t ati_sample_para2;         // "SENSOR_ATI_SAMPLE_PARA2"
  double capacity[6];               // "SENSOR_CAPACITY"
  double bias[6];                   // "SENSOR_BIAS": force x, y, z, torque x, y, z
  double resolution[6];             // "SENSOR_RESOLUTION"
  double setup_pos[3];              // "SENSOR_SETUP_POS" [mm]
  double setup_rot[3];              // "SENSOR_SETUP_ROT" [deg] about x, y, z
  double filter_sample_freq;        // "SENSOR_FILTER_SAMPLE_FREQ" [Hz]
  double filter_cutoff_freq;        // "SENSOR_FILTER_CUTOFF_FREQ" [Hz]
};

// The user's force control configuration; travels to the teach pendant as its
// 284-byte image.
struct FCUserConfiguration {
  int32_t ctrl_mode;                // "FC_CTRL_MODE"
  double vel_fb_integ_limit[6];     // "VEL_FB_INTEG_LIMIT"
  double ft_vel_ramp_ratio;         // "FT_VEL_RAMP_RATIO"
  double ft_pos_ramp_ratio;         // "FT_POS_RAMP_RATIO"
  double count_max_cond_trans;      // "COUNT_MAX_COND_TRANS"
  double admittance[6];             // "FC_ADMITTANCE"
  double admittance_selector[6];    // "FC_ADMITTANCE_SELECTOR"
  double ft_min[6];                 // "FT_MIN"
  double cartvel_ramp_ratio;        // "CARTVEL_RAMP_RATIO"
  double jnttvel_ramp_ratio;        // "JNTTVEL_RAMP_RATIO"
  double jnt_vel_limit[6];          // "JNT_VEL_LIMIT"
};
#pragma pack(pop)
static_assert(sizeof(FCSensorConfiguration) == 228, "FCSensorConfiguration image is 228 bytes");
static_assert(sizeof(FCUserConfiguration) == 284, "FCUserConfiguration image is 284 bytes");

// Force sensor and force control configuration, parameter table 8
// ("force_control_params_t"). Init runs once: start-up and the force control component
// both call it, the later call returns at once.
class ForceControlParaManager {
 public:
  static ForceControlParaManager* Instance();
  ForceControlParaManager();
  virtual ~ForceControlParaManager();

  bool Init();
  boost::shared_ptr<FCSensorConfiguration> GetSensorConfiguration() const { return m_sensor; }
  boost::shared_ptr<FCUserConfiguration> GetFCUserConfiguration() const { return m_user; }
  int GetFCSensorModel() const { return m_sensor->sensor_model; }
  // Write the variables and save them together; the variables and the live record
  // change only when the save succeeded.
  bool UpdateSensorConfiguration(const FCSensorConfiguration& config);
  bool UpdateFCUserConfiguration(const FCUserConfiguration& config);
  // Force x, y, z then torque x, y, z into "SENSOR_BIAS" and the live bias, once saved.
  bool UpdateSensorBias(const KDL::Wrench& bias);
  bool SetupParams();

  // Sensor data of the force control algorithms: positions mm -> m, the rotation of
  // `data`'s sensor frame multiplied on the right by RotX(a)*RotY(b)*RotZ(c) [deg].
  // Other parts of `data` are left as they are.
  static void SensorConf2AlgoData(const FCSensorConfiguration& config, Control::SensorConfig& data);

 private:
  enum Var {
    kSensorType, kSensorCapacity, kSensorBias, kSensorResolution, kSensorSetupPos, kSensorSetupRot,
    kSensorFilterSampleFreq, kSensorFilterCutoffFreq, kSensorOptoforceSamplePara, kSensorAtiSamplePara1,
    kSensorAtiSamplePara2, kVelFbIntegLimit, kFtVelRampRatio, kFtPosRampRatio, kCountMaxCondTrans, kFcCtrlMode,
    kFcAdmittance, kFcAdmittanceSelector, kFtMin, kCartvelRampRatio, kJnttvelRampRatio, kJntVelLimit,
    kSensorModel, kVarCount
  };
  bool SetupSensorConfParams();
  bool SetupFCUserConfParams();
  SymbolRecord* Var(int slot) const { return m_vars[slot].get(); }

  boost::shared_ptr<SymbolManager> m_symbols;
  rc::params::VarPtr m_vars[kVarCount];
  boost::shared_ptr<FCSensorConfiguration> m_sensor;
  boost::shared_ptr<FCUserConfiguration> m_user;
  bool m_initialized = false;
};
