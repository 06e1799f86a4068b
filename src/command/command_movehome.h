#pragma once

// Move to home: the robot returns to the stored home position one group of axes after the
// other. Each axis has a home order number; the axes of one number move together, the
// groups in ascending order (descending when stepping backwards). One joint trajectory per
// group (the steps, sent in turn) and one for the whole move; all are built at a fixed
// reduced speed, and either all of them are built or none.
//
// The seven home values are in axis order: the robot joints (degrees; a linear joint in
// mm), the fourth also the four-axis arm's extra axis, the seventh the track [mm].

#include "command/command_joint_space.h"

class Command_MoveHome : public JointSpaceCommand {
 public:
  static constexpr int kHomeValues = 7;
  // Speed every trajectory of the command is built with.
  static constexpr double kHomeTcpSpeed = 0.25;
  static constexpr double kHomeOriSpeed = 0.3490658503988659;
  static constexpr double kHomeJointRatio = 0.1;

  Command_MoveHome(Model::MechGroupModel* model, MechGroupCoord* coord, KDL::JntArray& pos, ControlMode mode,
                   int line, const double* home_pos, const int* home_orders, bool track,
                   const std::string& module, const std::string& routine);

  bool SetData(RobInfo& request) override;
  // Back to the joint target of an earlier line, group by group in descending order.
  bool SetBackwardData(RobInfo& current, RobInfo& target) override;
  int GetCommandType() override { return COMMAND_TYPE_MOVEHOME; }
  // Step trajectory `index`; empty for an index outside the steps.
  boost::shared_ptr<Planning::TrajectoryNew> GetTrajectoryByIndex(int index) override;
  int GetHomeOrders() override { return static_cast<int>(m_steps.size()); }
  void Execute() override;
  // Automatic mode reverses every trajectory; manual mode the steps only.
  void ExecuteBackward(ControlMode mode) override;

 protected:
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> Trajectories() const override;

 private:
  // One axis the steps move: robot joint `joint` (-1: the track, -2: the extra axis).
  struct HomeAxis {
    int joint;
    int order;
  };
  std::vector<HomeAxis> Axes() const;

  double m_home_pos[kHomeValues];
  int m_home_orders[kHomeValues];
  bool m_track_enable;  // stored, not used
  bool m_backward = false;
  std::vector<boost::shared_ptr<Planning::TrajectoryNew>> m_steps;
};
