#pragma once

#include <memory>
#include <vector>

#include "model/linear_dyn_param.h"
#include "model/robot_model.h"
#include "planning/profile_stop.h"
#include "planning/trajectory_point_acc.h"
#include "planning/velocity_profile.h"

namespace Model {

// Identification of the dynamic parameters of an arm from one recorded excitation run: a
// finite Fourier series per joint, entered through an approach move and a start ramp and
// left through an end ramp. The run (InitExcitationTraj, then GetExcitationTraj every cycle)
// belongs to the identification component's control thread; the evaluation
// (DynamicIdDataHandling) runs once afterwards on a low-priority task. No locks.
// Positions [rad], times [s], frequencies [Hz], torques [N*m].
class DynamicIdentification {
 public:
  enum ModeFlag { kTrialRun = 0, kWarmUp = 1, kIdentification = 2 };
  // Results of the run and of the evaluation.
  static constexpr int kOk = 0;
  static constexpr int kNotPrepared = 1;     // unknown mode, bad excitation data or sizes
  static constexpr int kBadRecord = 3;       // record length differs from the excitation
  static constexpr int kNoRegressor = 4;     // robot type without regressor
  static constexpr int kTrialDone = 5;
  static constexpr int kWarmUpDone = 6;
  static constexpr int kIdentificationDone = 7;
  static constexpr int kBadOutputSize = 8;
  static constexpr int kDataStepFailed = 12;  // filter, variance, fit or log failed

  // excitation: N, f, a (n x N), b (n x N), q0 (n); nominal: the model's parameters.
  DynamicIdentification(MechUnitModel* model, double dt, const std::vector<double>& excitation,
                        const std::vector<double>& nominal);
  virtual ~DynamicIdentification() = default;

  void ComputeFourierSeriesTrajByTime(double t, std::vector<double>& q) const;
  void SetStart(std::vector<double>& acc, std::vector<double>& start, double& ts) const;
  void SetEnd(std::vector<double>& acc, std::vector<double>& end_pos, std::vector<double>& vel,
              double& te) const;
  void SetAdjoint();
  // An empty record with the rows of an identification at hand; false when its excitation
  // period would make it longer than a record may be.
  bool SizeLog();
  int InitExcitationTraj(ModeFlag mode, double warm_up_time, const std::vector<double>& initial,
                         double& duration);
  // torques in thousandths of each joint's rated torque; command: n joint positions.
  int GetExcitationTraj(const std::vector<double>& positions, const std::vector<double>& torques,
                        std::vector<double>& command);
  void SolveStopParam(std::vector<double>& pos, std::vector<double>& vel,
                      std::vector<double>& lookahead);
  bool EmergencyStop(const std::vector<double>& current, std::vector<double>& command);

  // Evaluation.
  int DataFilter(int n, const std::vector<double>& in, double fs, double fc,
                 std::vector<double>& out) const;
  static void DataDifferential(int n, const std::vector<double>& in, double dt,
                               std::vector<double>& out);
  // 0, or kDataStepFailed when a variance is not finite and positive.
  int GetCovarianceOfTrqSample(int p, const std::vector<std::vector<double>>& rows,
                               std::vector<double>& variances) const;
  int DynamicParameterEstimation(int samples, const std::vector<std::vector<double>>& q,
                                 const std::vector<std::vector<double>>& qd,
                                 const std::vector<std::vector<double>>& qdd,
                                 const std::vector<std::vector<double>>& tau,
                                 const std::vector<double>& variances,
                                 std::vector<double>& params) const;
  bool CheckDynamicParameters(const ArmDynParamRecord& nominal, const ArmDynParamRecord& identified,
                              std::vector<double>& deviations, std::vector<double>& friction) const;
  int DynamicIdDataHandling(std::vector<double>& params, std::vector<double>& deviations,
                            std::vector<double>& friction);
  // Writes "../log_pos.txt" and "../log_trq.txt" (each through a temporary file) and empties
  // the logs; false, with the rows kept, when a file cannot be written.
  bool DataLog();

  MechUnitModel* m_model;  // not owned
  ModeFlag m_mode = kTrialRun;
  int m_robot_type = 0;
  std::vector<double> m_dh;
  std::vector<double> m_directions;
  std::vector<double> m_rated_torques;
  unsigned m_joint_num = 0;
  int m_harmonics = 0;
  double m_freq = 0.0, m_period = 0.0;
  double m_dt = 0.0;
  std::vector<double> m_nominal;
  double m_run_clock = 0.0, m_seq_time = 0.0;
  std::vector<double> m_a, m_b, m_q0;
  double m_ramp_acc = 5.0;  // [rad/s^2]
  std::vector<double> m_start_pos, m_start_acc;
  double m_ts = 0.0;
  std::vector<double> m_end_pos, m_end_vel, m_end_acc;
  double m_te = 0.0;
  double m_ta = 0.0;
  Planning::VelocityProfile_S m_approach;
  std::vector<double> m_initial;
  std::vector<int> m_approach_dir;
  double m_excitation_time = 0.0, m_time_scale = 1.0;
  int m_param_count = 0;
  bool m_recording = false;
  // The record, a row per cycle of the excitation; the rows are made before the run
  // (SizeLog) and wait in the spares, so that the cycle allocates nothing.
  std::vector<std::vector<double>> m_pos_log, m_trq_log;
  std::vector<std::vector<double>> m_pos_spare, m_trq_spare;
  // Joint vectors the trajectory's set-up and the stop plan work in.
  mutable std::vector<double> m_scratch[3];
  double m_pos_cutoff = 0.0;
  std::unique_ptr<Planning::ProfileTStop> m_stop;
  Planning::TrajectoryPointAcc m_stop_start, m_stop_state;
  double m_lookahead_time = 0.05;
  double m_stop_clock = 0.0, m_stop_duration = 0.0;
  int m_stop_calls = 0;
  std::vector<int> m_stop_dir;
  std::vector<double> m_stop_pos, m_stop_vel, m_stop_lookahead;
  double m_stop_distance = 0.0;

 private:
  bool m_valid = false;      // excitation data and model usable
  bool m_prepared = false;   // InitExcitationTraj succeeded
  // Commands of the phases at sequence time s; false after the end.
  bool PhasePositions(double s, std::vector<double>& q);
  double ApproachScale(unsigned i);
  // Regressor rows of the robot type (n x p); false for a type without one.
  bool Regressor(const double* q, const double* qd, const double* qdd, double* y) const;
  unsigned FrictionIndex(unsigned k) const;
};

}  // namespace Model
