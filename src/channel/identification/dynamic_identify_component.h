#pragma once

// "DynamicIdentifyComponent": the runs that identify the arm's dynamic parameters and joint
// friction. A trial run (one excitation period at a sixth of its speed) or an
// identification (an optional warm-up of whole periods, then two recorded periods) drives
// the arm along the robot's excitation trajectory, one set-point per hardware cycle; the
// result is computed afterwards on a low-priority real-time task of its own, on the CPUs no
// cycle is pinned to, and sent to the pendant (notification 117), and stored on request.
//
// Threads: see IdentificationComponent. The calculation task uses the identification object
// and writes the result while it runs; no start is accepted meanwhile, and the result is
// read only after its valid flag, which the task sets last.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/identification/identification_component.h"
#include "database/logic/ontology_para_manager.h"
#include "model/dynamic_identification.h"
#include "native/task.h"

class SymbolTable;

namespace util {
namespace helper {
struct RobotModelConfiguration;
}
}  // namespace util

// The identification steps the component drives (the motion library's
// Model::DynamicIdentification in the controller).
class DynamicIdentEngine {
 public:
  virtual ~DynamicIdentEngine() = default;
  virtual int InitExcitationTraj(Model::DynamicIdentification::ModeFlag mode, double warm_up_time,
                                 const std::vector<double>& start, double& duration) = 0;
  virtual int GetExcitationTraj(const std::vector<double>& positions, const std::vector<double>& torques,
                                std::vector<double>& command) = 0;
  virtual int DynamicIdDataHandling(std::vector<double>& params, std::vector<double>& friction_errors,
                                    std::vector<double>& frictions) = 0;
};

class DynamicIdentifyComponent : public IdentificationComponent {
 public:
  static constexpr unsigned short kNotifyResult = 117;  // RC_NOTIFY_DYNAMIC_IDENT_RES
  // Arguments of the notification.
  static constexpr unsigned short kTrialFailed = 0;
  static constexpr unsigned short kIdentFailed = 1;
  static constexpr unsigned short kTrialDone = 2;
  static constexpr unsigned short kIdentDone = 3;
  // Identification states.
  static constexpr int kIdle = 0;
  static constexpr int kRunning = 1;
  static constexpr int kFailed = 2;
  static constexpr int kCompleted = 3;
  static constexpr int kExcitationValues = 68;
  static constexpr int kReferenceValues = 54;
  static constexpr int kMaxWarmUpHours = 720;
  static constexpr int kSecondsPerHour = 3600;
  static constexpr const char* kCalcTaskName = "DynamicResultCaclTask";

  // `symbols` is not used (the controller passes null).
  DynamicIdentifyComponent(const std::string& name, int joint_num, double period, SymbolTable* symbols = nullptr,
                           AlarmManager* alarms = nullptr);
  ~DynamicIdentifyComponent() override;

  // The robot's excitation trajectory ("TRAJECTORY_PARAMS") and reference parameter set
  // ("IDENT_PARAMS_WF") from its model configuration: taken when they hold 68 and 54
  // numbers. Start-up calls it once, before the first run.
  void SetRobotModelConfig(const util::helper::RobotModelConfiguration& config);

  bool StartDynamicIdentify(int mode, int warmup_hours);
  bool SaveDynamicIdentParams();
  double GetModeDuration() const { return m_mode_duration.load(); }
  void OutputDynamic();

  int IdentState() const { return m_ident_state.load(); }
  int WorkMode() const { return m_work_mode; }
  int WarmUpTime() const { return m_warmup_time; }
  bool ResultValid() const { return m_result_valid.load(); }
  bool CalcTaskRunning() const { return m_calc_task_running.load(); }
  // Waits until the calculation task has ended (false when it still runs after `seconds`).
  bool WaitForCalculation(double seconds);

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;
  // The identification object of a run: the library's on the active unit's model, null
  // without excitation data or model (tests give their own).
  virtual std::unique_ptr<DynamicIdentEngine> MakeIdentification();

 private:
  bool SetWorkMode(int mode, int warmup_hours);
  bool CreateCaclTask();
  bool StartCaclTask();
  void DeleteCaclTask();
  // The end of a run in `state` and `mode`: the pendant's notification, and in the
  // identification mode the calculation's start.
  void NotifyIdentProcessRes(int state, int mode);
  static void CaclTaskEntry(void* self);
  void DynamicCaclTaskImpl();
  bool GetIdentDynamic(DynamicIdentifyData& data);
  void Fail();

  std::vector<double> m_excitation_params;
  std::vector<double> m_ident_params;
  std::vector<double> m_jnt_pos_cmd, m_jnt_actual_pos, m_jnt_actual_trq;
  std::unique_ptr<DynamicIdentEngine> m_identification;
  int m_work_mode = Model::DynamicIdentification::kTrialRun;
  std::atomic<int> m_ident_state{kIdle};
  int m_warmup_time = 0;  // [s]
  std::atomic<double> m_mode_duration{0.0};
  DynamicIdentifyData m_ident_result;
  std::atomic<bool> m_result_valid{false};
  RT_TASK m_calc_task;
  bool m_calc_task_created = false;
  std::atomic<bool> m_calc_task_running{false};
  std::mutex m_calc_mutex;
  std::condition_variable m_calc_done;
};
