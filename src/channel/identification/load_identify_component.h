#pragma once

// "LoadIdentifyComponent": the runs that identify the payload on the flange (mass, centre of
// mass, moments of inertia). A run first sends the arm to its zero joint position through
// the active robot unit, then drives it through the motion library's payload
// identification, one set-point per hardware cycle, feeding back the measured torques.
// Work mode 0 runs without the payload, work mode 1 with it and yields the result; the
// identification object keeps what both runs measured. Progress and result go to the
// pendant with notification 107 (the result as the 196-byte Load record).
//
// Threads: see IdentificationComponent.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "channel/identification/identification_component.h"
#include "database/logic/frame_record.h"
#include "model/load_identification.h"

class LoadIdentifyComponent : public IdentificationComponent {
 public:
  static constexpr unsigned short kNotifyResult = 107;  // RC_NOTIFY_LOAD_IDENT_RES
  // Arguments of the notification.
  static constexpr unsigned short kRunFailed = 0;
  static constexpr unsigned short kIdentifying = 1;
  static constexpr unsigned short kWithoutLoadDone = 2;
  static constexpr unsigned short kWithLoadDone = 3;
  // Identification states.
  static constexpr int kIdle = 0;
  static constexpr int kReturningToZero = 1;
  static constexpr int kIdentifyingState = 2;
  static constexpr int kFailed = 3;
  static constexpr int kCompleted = 4;
  // Library codes that complete a run without / with payload.
  static constexpr int kWithoutLoadComplete = 9;
  static constexpr int kWithLoadComplete = 0;
  static constexpr double kZeroTolerance = 0.05;  // [rad], strictly inside
  static constexpr int kZeroJoints = 6;           // arm joints tested at most
  static constexpr double kMinMass = 0.001;       // [kg] below which no centre of mass is formed

  // The identification class follows the active unit's robot type (1, 10, 11, 12: the
  // serial six-axis form; 2: the UR form; others: none, and no run can start).
  LoadIdentifyComponent(const std::string& name, int joint_num, double period, AlarmManager* alarms = nullptr);
  ~LoadIdentifyComponent() override;

  // Replaces the identification object (another robot form; tests).
  void UseIdentification(std::unique_ptr<Model::LoadIdentification> identification);

  bool StartLoadIdentify(int mode);
  void OutputLoad();
  // The identified payload as the pendant receives it; false without a result.
  bool GetIdentifiedLoad(Load& load) const;

  int IdentState() const { return m_ident_state.load(); }
  int WorkMode() const { return m_work_mode; }

 protected:
  bool configureHook() override;
  bool startHook() override;
  void updateHook() override;
  void stopHook() override;

 private:
  bool SetWorkMode(int mode);
  void LoadIdentPeriodExecuter();
  // The pendant's notification of a run in `state` and `mode`.
  void NotifyIdentProcessRes(int state, int mode);
  void Fail();

  RTT::OperationCaller<bool()> m_robot_to_zero;
  std::vector<double> m_jnt_pos_cmd, m_jnt_actual_trq;
  std::unique_ptr<Model::LoadIdentification> m_identification;
  int m_work_mode = 0;
  std::atomic<int> m_ident_state{kIdle};
  bool m_returning_to_zero = false;
};
