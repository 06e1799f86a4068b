/*
 * Loads the force control parameter table into two held records, one for the sensor and one for
 * the user's control settings, and writes changes back. Init binds the variables to slots and
 * fills both records; the update methods return false until it has succeeded. An update collects
 * its edits in a VariableChange, saves them together and only then refreshes the held record.
 * SensorConf2AlgoData is separate from this path and converts a sensor record into the form and
 * units of the control algorithm.
 */
#include "database/logic/force_control_para_manager.h"

#include <cmath>

using namespace rc::params;

namespace {
const char kManager[] = "ForceControlParaManager";
const int kTableIndex = 8;  // "force_control_params_t"
// The position of an entry ties its name to a slot, so a new entry goes at the same place as its
// slot; the static_assert in Init checks only the count. The last value is true for exactly the
// variables that are copied as arrays of doubles below.
const VarSpec kVars[] = {
    {"SENSOR_TYPE", kTypeInt, false},
    {"SENSOR_CAPACITY", kTypeDouble, true},
    {"SENSOR_BIAS", kTypeDouble, true},
    {"SENSOR_RESOLUTION", kTypeDouble, true},
    {"SENSOR_SETUP_POS", kTypeDouble, true},
    {"SENSOR_SETUP_ROT", kTypeDouble, true},
    {"SENSOR_FILTER_SAMPLE_FREQ", kTypeDouble, false},
    {"SENSOR_FILTER_CUTOFF_FREQ", kTypeDouble, false},
    {"SENSOR_OPTOFORCE_SAMPLE_PARA", kTypeInt, false},
    {"SENSOR_ATI_SAMPLE_PARA1", kTypeInt, false},
    {"SENSOR_ATI_SAMPLE_PARA2", kTypeInt, false},
    {"VEL_FB_INTEG_LIMIT", kTypeDouble, true},
    {"FT_VEL_RAMP_RATIO", kTypeDouble, false},
    {"FT_POS_RAMP_RATIO", kTypeDouble, false},
    {"COUNT_MAX_COND_TRANS", kTypeDouble, false},
    {"FC_CTRL_MODE", kTypeInt, false},
    {"FC_ADMITTANCE", kTypeDouble, true},
    {"FC_ADMITTANCE_SELECTOR", kTypeDouble, true},
    {"FT_MIN", kTypeDouble, true},
    {"CARTVEL_RAMP_RATIO", kTypeDouble, false},
    {"JNTTVEL_RAMP_RATIO", kTypeDouble, false},
    {"JNT_VEL_LIMIT", kTypeDouble, true},
    {"SENSOR_MODEL", kTypeInt, false},
};
const double kPi = 3.141592653589793;
const double kMmPerM = 1000.0;

// The number of doubles of an array member given its size: the arrays lie at 4-byte
// offsets of packed records, where no reference to them may be bound.
constexpr int Count(std::size_t bytes) { return static_cast<int>(bytes / sizeof(double)); }
}  // namespace

ForceControlParaManager* ForceControlParaManager::Instance() {
  static ForceControlParaManager instance;
  return &instance;
}

ForceControlParaManager::ForceControlParaManager()
    : m_symbols(SymbolManagerFactory::GetParmasManager(kTableIndex)),
      m_sensor(new FCSensorConfiguration()),
      m_user(new FCUserConfiguration()) {}

ForceControlParaManager::~ForceControlParaManager() {}

bool ForceControlParaManager::Init() {
  static_assert(sizeof(kVars) / sizeof(kVars[0]) == kVarCount, "one spec per slot");
  // A repeated call neither loads nor binds again, and the held records stay as they are.
  if (m_initialized) return true;
  if (!LoadTable(*m_symbols, kManager) || !BindVariables(*m_symbols, kVars, kVarCount, m_vars) ||
      !SetupParams())
    return false;
  m_initialized = true;
  return true;
}

// The slots must be bound before this runs, as both halves read through them.
bool ForceControlParaManager::SetupParams() { return SetupSensorConfParams() && SetupFCUserConfParams(); }

// Copies from the bound variables into the held record. It serves the first load as well as the
// refresh after an update, and returns true so that it can be chained behind a save.
bool ForceControlParaManager::SetupSensorConfParams() {
  FCSensorConfiguration& s = *m_sensor;
  s.sensor_model = IntOf(*Var(kSensorModel));
  s.sensor_type = IntOf(*Var(kSensorType));
  s.optoforce_sample_para = IntOf(*Var(kSensorOptoforceSamplePara));
  s.ati_sample_para1 = IntOf(*Var(kSensorAtiSamplePara1));
  s.ati_sample_para2 = IntOf(*Var(kSensorAtiSamplePara2));
  s.filter_cutoff_freq = DoubleOf(*Var(kSensorFilterCutoffFreq));
  // The sample frequency travels like the cut-off, so what the pendant stores is shown.
  s.filter_sample_freq = DoubleOf(*Var(kSensorFilterSampleFreq));
  CopyDoublesOut(*Var(kSensorCapacity), s.capacity, Count(sizeof(s.capacity)));
  CopyDoublesOut(*Var(kSensorBias), s.bias, Count(sizeof(s.bias)));
  CopyDoublesOut(*Var(kSensorResolution), s.resolution, Count(sizeof(s.resolution)));
  CopyDoublesOut(*Var(kSensorSetupPos), s.setup_pos, Count(sizeof(s.setup_pos)));
  CopyDoublesOut(*Var(kSensorSetupRot), s.setup_rot, Count(sizeof(s.setup_rot)));
  return true;
}

// The counterpart for the user's control settings, with the same two uses. A new field needs a
// line here and one in UpdateFCUserConfiguration, or it would be loaded but not stored, or the
// reverse.
bool ForceControlParaManager::SetupFCUserConfParams() {
  FCUserConfiguration& u = *m_user;
  u.ctrl_mode = IntOf(*Var(kFcCtrlMode));
  u.ft_vel_ramp_ratio = DoubleOf(*Var(kFtVelRampRatio));
  u.ft_pos_ramp_ratio = DoubleOf(*Var(kFtPosRampRatio));
  u.count_max_cond_trans = DoubleOf(*Var(kCountMaxCondTrans));
  u.cartvel_ramp_ratio = DoubleOf(*Var(kCartvelRampRatio));
  u.jnttvel_ramp_ratio = DoubleOf(*Var(kJnttvelRampRatio));
  CopyDoublesOut(*Var(kVelFbIntegLimit), u.vel_fb_integ_limit, Count(sizeof(u.vel_fb_integ_limit)));
  CopyDoublesOut(*Var(kFcAdmittance), u.admittance, Count(sizeof(u.admittance)));
  CopyDoublesOut(*Var(kFcAdmittanceSelector), u.admittance_selector, Count(sizeof(u.admittance_selector)));
  CopyDoublesOut(*Var(kFtMin), u.ft_min, Count(sizeof(u.ft_min)));
  CopyDoublesOut(*Var(kJntVelLimit), u.jnt_vel_limit, Count(sizeof(u.jnt_vel_limit)));
  return true;
}

// Replaces the whole sensor configuration, bias included, so a caller that wants to change one
// value has to start from the current record.
bool ForceControlParaManager::UpdateSensorConfiguration(const FCSensorConfiguration& c) {
  if (!m_initialized) return false;
  VariableChange change;
  SetInt(change.Edit(*Var(kSensorModel)), c.sensor_model);
  SetInt(change.Edit(*Var(kSensorType)), c.sensor_type);
  SetInt(change.Edit(*Var(kSensorOptoforceSamplePara)), c.optoforce_sample_para);
  SetInt(change.Edit(*Var(kSensorAtiSamplePara1)), c.ati_sample_para1);
  SetInt(change.Edit(*Var(kSensorAtiSamplePara2)), c.ati_sample_para2);
  SetDouble(change.Edit(*Var(kSensorFilterCutoffFreq)), c.filter_cutoff_freq);
  SetDouble(change.Edit(*Var(kSensorFilterSampleFreq)), c.filter_sample_freq);
  CopyDoublesIn(change.Edit(*Var(kSensorCapacity)), c.capacity, Count(sizeof(c.capacity)));
  CopyDoublesIn(change.Edit(*Var(kSensorBias)), c.bias, Count(sizeof(c.bias)));
  CopyDoublesIn(change.Edit(*Var(kSensorResolution)), c.resolution, Count(sizeof(c.resolution)));
  CopyDoublesIn(change.Edit(*Var(kSensorSetupPos)), c.setup_pos, Count(sizeof(c.setup_pos)));
  CopyDoublesIn(change.Edit(*Var(kSensorSetupRot)), c.setup_rot, Count(sizeof(c.setup_rot)));
  // The refresh runs only if the save succeeded, and it reads the variables back instead of
  // copying `c`, so the held record shows what the variables now contain.
  return change.Save(*m_symbols) && SetupSensorConfParams();
}

// Works like the sensor update but edits only the user settings; the sensor variables and their
// record are not touched.
bool ForceControlParaManager::UpdateFCUserConfiguration(const FCUserConfiguration& c) {
  if (!m_initialized) return false;
  VariableChange change;
  SetDouble(change.Edit(*Var(kFtVelRampRatio)), c.ft_vel_ramp_ratio);
  SetDouble(change.Edit(*Var(kFtPosRampRatio)), c.ft_pos_ramp_ratio);
  SetDouble(change.Edit(*Var(kCountMaxCondTrans)), c.count_max_cond_trans);
  SetInt(change.Edit(*Var(kFcCtrlMode)), c.ctrl_mode);
  SetDouble(change.Edit(*Var(kCartvelRampRatio)), c.cartvel_ramp_ratio);
  SetDouble(change.Edit(*Var(kJnttvelRampRatio)), c.jnttvel_ramp_ratio);
  CopyDoublesIn(change.Edit(*Var(kVelFbIntegLimit)), c.vel_fb_integ_limit, Count(sizeof(c.vel_fb_integ_limit)));
  CopyDoublesIn(change.Edit(*Var(kFcAdmittance)), c.admittance, Count(sizeof(c.admittance)));
  CopyDoublesIn(change.Edit(*Var(kFcAdmittanceSelector)), c.admittance_selector, Count(sizeof(c.admittance_selector)));
  CopyDoublesIn(change.Edit(*Var(kFtMin)), c.ft_min, Count(sizeof(c.ft_min)));
  CopyDoublesIn(change.Edit(*Var(kJntVelLimit)), c.jnt_vel_limit, Count(sizeof(c.jnt_vel_limit)));
  return change.Save(*m_symbols) && SetupFCUserConfParams();
}

// Stores a new bias alone, leaving the rest of the sensor configuration as it is.
bool ForceControlParaManager::UpdateSensorBias(const KDL::Wrench& bias) {
  if (!m_initialized) return false;
  double values[6];
  // KDL indexes a wrench with the force in 0 to 2 and the torque in 3 to 5; the stored bias keeps
  // that order. The local array gives CopyDoublesIn the contiguous doubles it copies from.
  for (int i = 0; i < 6; ++i) values[i] = bias[i];
  VariableChange change;
  CopyDoublesIn(change.Edit(*Var(kSensorBias)), values, 6);
  if (!change.Save(*m_symbols)) return false;
  // Only after the save, so that a failed one leaves the held bias equal to the stored one.
  for (int i = 0; i < 6; ++i) m_sensor->bias[i] = values[i];
  return true;
}

// Uses nothing but its arguments, so it can convert a record that is not the held one. The
// sensor_model field is not passed on.
void ForceControlParaManager::SensorConf2AlgoData(const FCSensorConfiguration& c, Control::SensorConfig& data) {
  data.m_sensorType = static_cast<uint32_t>(c.sensor_type);
  for (int i = 0; i < 6; ++i) {
    data.m_capacity[i] = c.capacity[i];
    data.m_bias[i] = c.bias[i];
    data.m_resolution[i] = c.resolution[i];
  }
  // The target has 16 bits, so only values from -32768 to 32767 are carried over unchanged.
  data.m_optoForceSamplePara = static_cast<int16_t>(c.optoforce_sample_para);
  data.m_atiSamplePara1 = static_cast<uint32_t>(c.ati_sample_para1);
  data.m_atiSamplePara2 = static_cast<uint32_t>(c.ati_sample_para2);
  for (int i = 0; i < 3; ++i) {
    // Millimetres become metres, in the plain array and in the frame's origin alike: a setup
    // position of 120 gives 0.12. The setup angles are copied in degrees, and only the rotation
    // matrix below uses radians.
    data.m_setupPos[i] = c.setup_pos[i] / kMmPerM;
    data.m_sensorInFlange.p[i] = c.setup_pos[i] / kMmPerM;
    data.m_setupRot[i] = c.setup_rot[i];
  }
  const double to_rad = kPi / 180.0;
  // Turns about X, then about the new Y, then about the new Z; the order matters, since rotations
  // do not commute. An angle of 90 enters as about 1.5708. The product starts from the rotation
  // already in `data`, so the result is the setup rotation alone only if that was the identity.
  data.m_sensorInFlange.M = data.m_sensorInFlange.M * KDL::Rotation::RotX(c.setup_rot[0] * to_rad) *
                            KDL::Rotation::RotY(c.setup_rot[1] * to_rad) *
                            KDL::Rotation::RotZ(c.setup_rot[2] * to_rad);
  data.m_sampleFreq = c.filter_sample_freq;
  data.m_cutoffFreq = c.filter_cutoff_freq;
}
