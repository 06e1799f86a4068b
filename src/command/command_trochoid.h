#pragma once

// Trochoid (weaving) move: the tool centre point travels from its current pose to the
// target while it describes loops of radius R advancing by A per loop, in the plane of
// the start, an auxiliary point and the target; the tool keeps its start orientation.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "command/command.h"
#include "command/command_common.h"
#include "model/mech_group_model.h"
#include "planning/trajectory_cartesian.h"

class Command_Trochoid : public Command {
 public:
  Command_Trochoid(Model::MechGroupModel* model, MechGroupCoord* coord, double period, KDL::JntArray& cur_joints,
                   KDL::Frame& cur_flange, ControlMode mode, int line, bool flag, const std::string& module,
                   const std::string& routine);

  bool SetData(RobInfo& request) override;
  // Speed, zone and auxiliary point of `previous`; target, configuration, R and A of
  // `current`, whose tool and work object `previous` must name too ("40611").
  bool SetBackwardData(RobInfo& previous, RobInfo& current) override;
  int GetCommandType() override { return COMMAND_TYPE_TROCHOID; }
  int GetLineNum() override { return m_line_num; }
  boost::shared_ptr<Planning::TrajectoryNew> GetTrajectory() override { return m_trajectory; }
  void Execute() override;
  void ExecuteBackward(ControlMode mode) override;
  void Restart(Planning::RestartType type, ControlMode mode) override;
  void SetBackWardLineNum(int line) override { m_backward_line_num = line; }
  int GetBackWardLineNum() override { return m_backward_line_num; }
  void ResetRestartParas(Planning::RestartType type, ControlMode mode) override;
  void ResetRestartSpeed(ControlMode mode) override;
  int GetToolId() const override { return m_records.ToolId(); }
  int GetWobjId() const override { return m_records.WobjId(); }

  // The group joints' first values into the robot's array, the last into the track's.
  void DistributeJntPos(const KDL::JntArray& group, std::vector<KDL::JntArray>& units) const;

  const std::string& ErrorText() const { return m_error_text; }
  const KDL::Frame& StartPose() const { return m_start_pose; }
  const KDL::Frame& EndFrame() const { return m_end_frame; }
  const motion_command::ModeSpeeds& Speeds() const { return m_speeds; }
  const Planning::TrajectoryDescription& Description() const { return m_description; }

 private:
  bool Fail(const std::string& code) {
    m_error_code = code;
    return false;
  }
  // Aux point, end frame, R and A and the geometry check on a scratch path.
  bool TakeGeometry(const RobInfo& aux, const RobInfo& target);
  void FillDescription(const RobInfo& speed_zone);
  KDL::Frame FlangeOf(const KDL::Frame& pose) const;
  // The caller's joints and flange at the end or the start of the move.
  void WriteBack(bool at_end);

  Model::MechGroupModel* m_group_model;
  MechGroupCoord* m_group_coord;
  Planning::TrajectoryDescription m_description;
  boost::shared_ptr<Planning::Trajectory_Cartesian_New> m_trajectory;
  KDL::Frame m_start_pose = KDL::Frame::Identity();
  KDL::Frame m_aux_frame = KDL::Frame::Identity();
  KDL::Frame m_end_frame = KDL::Frame::Identity();
  KDL::JntArray& m_cur_joints;
  KDL::Frame& m_cur_flange;
  KDL::JntArray m_joints_before;
  KDL::JntArray m_joints_after;
  KDL::JntArray m_start_joints;
  Model::ConfData m_conf;
  KDL::Frame m_tool_frame = KDL::Frame::Identity();
  KDL::Frame m_wobj_frame = KDL::Frame::Identity();
  motion_command::TeachRecords m_records;
  motion_command::ModeSpeeds m_speeds;
  double m_radius = 0.0;
  double m_advance = 0.0;
  Planning::SlipData m_zone;
  ControlMode m_control_mode;
  std::string m_error_text;
  int m_line_num;
  int m_backward_line_num = 0;
  bool m_has_ext_axis;
  unsigned m_robot_unit;
  unsigned m_ext_unit;
  unsigned m_inner_axes;
  int m_robot_type;
  double m_period;  // stored, not used
  bool m_flag;      // stored, not used
  std::vector<KDL::JntArray> m_unit_joints;
};
