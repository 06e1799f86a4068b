#pragma once

// Joint torque command for hand guiding (lead-through) with the drives in torque mode: the
// arm's and the payload's weight compensated by the dynamic model, friction compensated only
// where safe (faded out near the position limits, at high joint and flange speed, none at
// standstill), plus a share of the inertial torque of the measured acceleration; saturated
// and converted into thousandths of each joint's rated torque in motor direction.
// Stepped by the zero-force controller in its cycle; all storage sized at construction.
// Setters from other threads go through Commands(); the next cycle applies them.
// The tuning (speed limits, gains, filter and fade settings) starts at the constants below
// and can be replaced between cycles by the holder.

#include <cstdint>
#include <memory>
#include <vector>

#include <kdl/chainfksolvervel_recursive.hpp>
#include <kdl/framevel.hpp>
#include <kdl/jntarray.hpp>
#include <kdl/jntarrayvel.hpp>
#include <kdl/jntspaceinertiamatrix.hpp>

#include "control/fc_command_queue.h"
#include "model/chain_dyn_param_load.h"
#include "model/linear_inverse_dynamic_solver.h"
#include "model/load_inertia.h"

namespace Model {
class MechUnitModel;
}

namespace Control {

// Warning codes of a cycle (raised by the caller as alarms "50501".."50504").
enum LeadThroughWarning : int32_t {
  LT_WARNING_NONE = 0,
  LT_WARNING_CART_SPEED = 50501,
  LT_WARNING_JNT_SPEED = 50502,
  LT_WARNING_JNT_POS = 50503,
  LT_WARNING_DYNAMICS = 50504,
};

class ModelBasedTrqControlLT {
 public:
  struct MoveStatus {
    bool jnt_speed_ok = true;
    bool cart_speed_ok = true;
    bool jnt_pos_ok = true;
    bool dynamics_ok = true;
  };

  static constexpr double kPosMargin = 0.3490658503988659;  // 20 deg
  static constexpr double kLimitScale = 0.5;
  static constexpr double kInertiaGain = 0.3;
  static constexpr double kFadeWidth = 0.5;
  static constexpr double kCoulombOff = 0.05;   // [rad/s]
  static constexpr double kCoulombFull = 0.15;  // [rad/s]
  static constexpr double kFilterAlpha = 0.9;
  static constexpr double kCartSpeedLimit = 1.0;  // [m/s]
  static constexpr double kMinComMass = 0.001;    // [kg] lighter payloads sit at the flange
  static constexpr double kMaxCorrection = 2.0;

  // Parameters of the law that its holder may change; from the next cycle on.
  struct Tuning {
    double cart_speed_limit = kCartSpeedLimit;  // [m/s] flange speed where friction terms fade
    double limit_scale = kLimitScale;           // share of each joint's rated speed and acc. limit
    double inertia_gain = kInertiaGain;         // share of the inertial torque compensated
    double filter_alpha = kFilterAlpha;         // weight of the previous filtered acceleration
    double fade_width = kFadeWidth;             // width of every fade, relative to its start
    double coulomb_off = kCoulombOff;           // [rad/s] below: no Coulomb compensation
    double coulomb_full = kCoulombFull;         // [rad/s] from here: full Coulomb compensation
  };

  ModelBasedTrqControlLT(Model::MechUnitModel* model, double dt);
  virtual ~ModelBasedTrqControlLT();

  CycleCommandQueue<ModelBasedTrqControlLT>& Commands() { return m_commands; }

  // One cycle; out gets the command (thousandths of rated torque, motor direction).
  // 0 without warning, else -1 (command produced all the same). Arrays of another length
  // than the joint count: -1 with warning 50504 and nothing written.
  int ComputeTrqCmd(const KDL::JntArray& q, const KDL::JntArray& qd, Model::LoadInertia& load,
                    KDL::JntArray& out);
  int SetSaturationFactor(double factor);
  // Each of the first n values clamped into [0, 2].
  int SetCorrectionFactor(const std::vector<double>& factors);
  int SetWarningCode(MoveStatus status);
  // Stores the tuning and derives the per-joint fade speeds and acceleration bounds from
  // its limit scale. Values are taken as given: the holder checks them.
  void SetTuning(const Tuning& tuning);
  const Tuning& GetTuning() const { return m_tuning; }

  void LowPassFilter(const KDL::JntArray& qd, KDL::JntArray& acc);
  void SetFrictionCoefs(const KDL::JntArray& q, const KDL::JntArray& qd);
  int GetJntInerita(Model::MechUnitModel* model, Model::LoadInertia& load, const KDL::JntArray& q,
                    KDL::JntSpaceInertiaMatrix& m);
  void LimitTrqCommand(KDL::JntArray& trq);

  int GetWarningCode() const { return m_warningCode; }
  const MoveStatus& GetStatus() const { return m_status; }
  double GetCorrection(unsigned i) const { return m_correction[i]; }
  double GetViscousCoef(unsigned i) const { return m_viscousCoef(i); }
  double GetCoulombCoef(unsigned i) const { return m_coulombCoef(i); }
  double GetRatedTrq(unsigned i) const { return m_ratedTrq[i]; }
  double GetSaturationFactor() const { return m_saturation; }
  const KDL::JntArray& GetFilteredAcc() const { return m_accCur; }

 private:
  MoveStatus m_status;
  Model::MechUnitModel* m_model;
  std::unique_ptr<Model::LinearInverseDynamicSolver> m_solver;
  std::unique_ptr<Model::ChainDynParamLoad> m_dynParam;  // own: no sharing with other threads
  std::unique_ptr<KDL::ChainFkSolverVel_recursive> m_fkVel;
  KDL::JntSpaceInertiaMatrix m_inertiaMatrix;
  int32_t m_warningCode = LT_WARNING_NONE;
  double m_dt;
  unsigned int m_jointNum;
  std::vector<double> m_ratedTrq;
  std::vector<double> m_direction;
  std::vector<double> m_posLower, m_posUpper;
  std::vector<double> m_fadeSpeed;
  std::vector<double> m_accLimit;
  std::vector<double> m_ratedSpeed, m_accMax;  // of each joint, for a new limit scale
  Tuning m_tuning;
  std::vector<double> m_correction;
  double m_saturation = 1.0;
  KDL::JntArray m_velPrev, m_velCur, m_accPrev, m_accCur;
  KDL::JntArray m_viscousCoef, m_coulombCoef;
  KDL::JntArrayVel m_jointState;
  KDL::FrameVel m_flangeVel;
  KDL::JntArray m_rigidTrq, m_viscousTrq, m_coulombTrq;
  KDL::JntArray m_trq, m_inertialTrq;
  CycleCommandQueue<ModelBasedTrqControlLT> m_commands{16};
};

}  // namespace Control
